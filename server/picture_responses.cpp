#include "server/picture_responses.h"

#include <cstdint>
#include <new>

namespace pollvane::server {
namespace {

// Same object, not merely the same address: a picture freed and another made at its place is
// another picture.
bool SameOwner(const std::weak_ptr<const std::string>& kept, const std::shared_ptr<const std::string>& picture) {
    return !kept.owner_before(picture) && !picture.owner_before(kept);
}

}  // namespace

PictureResponses::Response PictureResponses::For(const Answer& answer, Make make) {
    // Readings live in the heap at distinct addresses; their low bits are the allocator's alignment.
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(answer.link.get()) >> 4) % kSlots;
    {
        const std::lock_guard lock(mutex_);
        const auto& kept = slots_[slot];
        // The bytes still live (the caller holds them), so an owner equal to theirs is theirs.
        if (kept && kept->link == answer.link && SameOwner(kept->bytes, answer.body)) return kept->response;
    }
    MHD_Response* made = make(answer);
    if (!made) return nullptr;
    Response response(made, [](MHD_Response* r) { MHD_destroy_response(r); });
    auto kept = std::make_shared<const Kept>(Kept{answer.link, answer.body, response});
    {
        const std::lock_guard lock(mutex_);
        kept.swap(slots_[slot]);
    }
    return response;  // the slot's former response is released here, outside the lock
}

}  // namespace pollvane::server
