/*
 * Keeps the signing keys read from one file and checks query signatures against them. Reload,
 * serialized by its mutex, reads a fresh set, publishes it with an atomic pointer store, and then
 * increments the generation. Check loads the pointer once and checks against that set.
 */
#include "server/signature_gate.h"

#include <new>
#include <utility>

#include "signing/key_file.h"

namespace pollvane::server {
namespace {

// For example "1 account" or "3 accounts".
std::string Accounts(std::size_t count) { return std::to_string(count) + (count == 1 ? " account" : " accounts"); }

}  // namespace

SignatureGate::SignatureGate(std::string keyFile)
    : keyFile_(std::move(keyFile)),
      keys_(std::make_shared<const signing::SigningKeys>(signing::ReadSigningKeyFile(keyFile_))) {}

std::string SignatureGate::Reload() {
    const std::lock_guard lock(reloading_);
    try {
        auto keys = std::make_shared<const signing::SigningKeys>(signing::ReadSigningKeyFile(keyFile_));
        const std::size_t count = keys->Count();
        // The store comes before the increment, so a generation read before a Check never names
        // keys newer than the ones the check uses.
        std::atomic_store(&keys_, std::shared_ptr<const signing::SigningKeys>(std::move(keys)));
        generation_.fetch_add(1, std::memory_order_acq_rel);
        return "re-read " + keyFile_ + ": " + Accounts(count);
    } catch (const signing::KeyFileError& error) {
        // The count is of the keys still in force, not of the file that failed.
        return std::string(error.what()) + "; the " + Accounts(std::atomic_load(&keys_)->Count()) +
               " read before stay in force";
    } catch (const std::bad_alloc&) {
        return keyFile_ + ": out of memory; the keys read before stay in force";
    }
}

signing::SignatureCheck SignatureGate::Check(std::string_view query) const {
    // The local copy keeps this set alive even if a reload replaces it mid-check.
    const auto keys = std::atomic_load(&keys_);
    return signing::CheckQuerySignature(query, *keys);
}

}  // namespace pollvane::server
