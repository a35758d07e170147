#pragma once

#include <array>
#include <string_view>

namespace pollvane::signing {

// HMAC-SHA256 of `message` with `key` (RFC 2104, any key length), from the platform's own
// cryptography: OpenSSL's libcrypto (hmac_openssl.cpp) or Windows' CNG (hmac_bcrypt.cpp).
// Throws std::bad_alloc when the library cannot work (it fails only for want of memory).
std::array<unsigned char, 32> HmacSha256(std::string_view key, std::string_view message);

}  // namespace pollvane::signing
