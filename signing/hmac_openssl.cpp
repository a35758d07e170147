#include "signing/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <new>

namespace pollvane::signing {

std::array<unsigned char, 32> HmacSha256(std::string_view key, std::string_view message) {
    // Keys come from a key file of at most a few KiB: the int of the old interface holds them.
    if (key.size() > INT_MAX) throw std::bad_alloc();
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    static const unsigned char kNoKey = 0;  // HMAC() takes a null key as "no key given"
    const void* keyBytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
    if (!HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &length) ||
        length != digest.size())
        throw std::bad_alloc();
    return digest;
}

}  // namespace pollvane::signing
