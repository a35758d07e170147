#include "signing/hmac.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <new>
#include <string>

namespace pollvane::signing {
namespace {

// The algorithm provider is made once and shared: CNG documents its handles as usable from any
// thread, and opening one costs far more than a hash.
BCRYPT_ALG_HANDLE HmacProvider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
            return BCRYPT_ALG_HANDLE{};
        return handle;
    }();
    return provider;
}

}  // namespace

// CNG keys a hash from the key's bytes in the same call that hashes the message.
struct HmacSha256Key::State {
    std::string key;
};

HmacSha256Key::HmacSha256Key(std::string_view key) : state_(std::make_unique<State>(State{std::string(key)})) {}
HmacSha256Key::~HmacSha256Key() = default;
HmacSha256Key::HmacSha256Key(HmacSha256Key&&) noexcept = default;
HmacSha256Key& HmacSha256Key::operator=(HmacSha256Key&&) noexcept = default;

std::array<unsigned char, 32> HmacSha256Key::Sign(std::string_view message) const {
    const std::string_view key = state_->key;
    if (key.size() > ULONG_MAX || message.size() > ULONG_MAX) throw std::bad_alloc();
    const BCRYPT_ALG_HANDLE provider = HmacProvider();
    if (!provider) throw std::bad_alloc();
    std::array<unsigned char, 32> digest{};
    // BCryptHash (Windows 10 and Wine) makes, feeds and finishes the hash in one call; it only
    // reads the two inputs, whatever its parameters' constness says.
    static unsigned char empty = 0;
    auto* keyBytes = key.empty() ? &empty : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    auto* messageBytes = message.empty() ? &empty : reinterpret_cast<PUCHAR>(const_cast<char*>(message.data()));
    if (!BCRYPT_SUCCESS(BCryptHash(provider, keyBytes, static_cast<ULONG>(key.size()), messageBytes,
                                   static_cast<ULONG>(message.size()), digest.data(), static_cast<ULONG>(digest.size()))))
        throw std::bad_alloc();
    return digest;
}

}  // namespace pollvane::signing
