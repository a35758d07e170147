#pragma once

#include <string>

#include "signing/link_signature.h"

namespace pollvane::signing {

// Reads and parses the key file at `path` (POSIX). It must be a regular file of at most
// kMaxKeyFileBytes that neither group nor others may read: the checks are made on the opened
// descriptor, so the file read is the file checked. Throws KeyFileError ("PATH: reason"), as
// ParseSigningKeys does, and std::bad_alloc.
SigningKeys ReadSigningKeyFile(const std::string& path);

}  // namespace pollvane::signing
