#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace pollvane::signing {

// An HMAC-SHA256 key (RFC 2104, any length) made ready once for many messages, from the
// platform's own cryptography: OpenSSL's libcrypto (hmac_openssl.cpp) or Windows' CNG
// (hmac_bcrypt.cpp). A server checks every request against the same few keys, and with OpenSSL
// copying a keyed state costs less than half of keying one afresh. Sign may run on any number of
// threads at once. Both throw std::bad_alloc when the library cannot work (it fails only for
// want of memory).
class HmacSha256Key {
public:
    explicit HmacSha256Key(std::string_view key);
    ~HmacSha256Key();
    HmacSha256Key(HmacSha256Key&&) noexcept;
    HmacSha256Key& operator=(HmacSha256Key&&) noexcept;

    std::array<unsigned char, 32> Sign(std::string_view message) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// HMAC-SHA256 of `message` with `key`, for a key used once.
inline std::array<unsigned char, 32> HmacSha256(std::string_view key, std::string_view message) {
    return HmacSha256Key(key).Sign(message);
}

}  // namespace pollvane::signing
