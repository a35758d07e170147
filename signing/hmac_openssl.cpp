#include "signing/hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace pollvane::signing {
namespace {

struct FreeMacContext {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using AutoFreeMacContext = std::unique_ptr<EVP_MAC_CTX, FreeMacContext>;

// Fetched once: a fetch looks the algorithm up in the library's shared store.
EVP_MAC* Hmac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    return mac;
}

// Every key's number, never given twice, so that a thread's working copy of one key is never
// taken for another's that came to live at the same address.
std::atomic<std::uint64_t> nextKeyNumber{1};

}  // namespace

// The keyed context, only ever read: each message works on a copy of it.
struct HmacSha256Key::State {
    AutoFreeMacContext keyed;
    std::uint64_t number = nextKeyNumber.fetch_add(1, std::memory_order_relaxed);
};

HmacSha256Key::HmacSha256Key(std::string_view key) : state_(std::make_unique<State>()) {
    if (!Hmac()) throw std::bad_alloc();
    state_->keyed.reset(EVP_MAC_CTX_new(Hmac()));
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    static const unsigned char kNoKey = 0;  // the library takes a null key as "no key given"
    const auto* keyBytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    if (!state_->keyed || !EVP_MAC_init(state_->keyed.get(), keyBytes, key.size(), parameters))
        throw std::bad_alloc();
}

HmacSha256Key::~HmacSha256Key() = default;
HmacSha256Key::HmacSha256Key(HmacSha256Key&&) noexcept = default;
HmacSha256Key& HmacSha256Key::operator=(HmacSha256Key&&) noexcept = default;

std::array<unsigned char, 32> HmacSha256Key::Sign(std::string_view message) const {
    // Each thread keeps a working copy of the key it signed with last: a server checks every
    // request against the same few keys, and keying a copy again with its own key costs no
    // allocation, less than half of what a fresh copy costs.
    thread_local struct {
        std::uint64_t number = 0;
        AutoFreeMacContext context;
    } working;
    if (working.number != state_->number || !EVP_MAC_init(working.context.get(), nullptr, 0, nullptr)) {
        working.number = 0;
        working.context.reset(EVP_MAC_CTX_dup(state_->keyed.get()));
        if (!working.context) throw std::bad_alloc();
        working.number = state_->number;
    }
    std::array<unsigned char, 32> digest{};
    std::size_t length = 0;
    if (!EVP_MAC_update(working.context.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()) ||
        !EVP_MAC_final(working.context.get(), digest.data(), &length, digest.size()) || length != digest.size()) {
        working.number = 0;
        throw std::bad_alloc();
    }
    return digest;
}

}  // namespace pollvane::signing
