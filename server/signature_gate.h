#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "signing/link_signature.h"

namespace pollvane::server {

// The key file of a server that draws signed links only, and the one check in front of the
// cache. The key set is swapped whole on a reload: a check on an HTTP thread sees the old set or
// the new one, never half of either. A check holds a lock only while it copies the set's pointer
// (std::atomic_load; a few tens of nanoseconds, against microseconds for the signature), never
// while a reload reads the file.
class SignatureGate {
public:
    // Reads the key file (signing::ReadSigningKeyFile); throws signing::KeyFileError.
    explicit SignatureGate(std::string keyFile);

    // Re-reads the key file. A file that cannot be used keeps the keys in force; the answer is
    // the line to log: what was read, or why the old keys stay. It never holds a secret.
    std::string Reload();

    // Valid, or why `query` (as received) is refused.
    signing::SignatureCheck Check(std::string_view query) const;

    // Counts the key sets put in force, from 1: read before a Check, it names keys no older than
    // those the check uses (a reload stores its keys first and counts them after). A link that
    // passed a check under generation G is still valid while Generation() is G.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

private:
    const std::string keyFile_;
    // Read with std::atomic_load; replaced with std::atomic_store, one reload at a time.
    std::shared_ptr<const signing::SigningKeys> keys_;
    std::atomic<std::uint64_t> generation_{1};
    std::mutex reloading_;
};

}  // namespace pollvane::server
