/*
 * Keeps link readings in a byte-bounded, least-recently-used memo: a list ordered most recent
 * first owns the entries, and a hash index of views into those entries' own link strings finds
 * them. Find moves a hit to the front. Insert drops any older entry, evicts from the back until
 * the new cost fits, then adds to the front. One mutex guards list, index and size.
 */
#include "server/link_memo.h"

#include <utility>

namespace pollvane::server {
namespace {

// The list node, the index slot, the shared count and the strings' own headers, roughly.
constexpr std::size_t kEntryOverhead = 256;

std::size_t CostOf(std::string_view link, const LinkReading& reading) {
    std::size_t cost = kEntryOverhead + link.size() + reading.cacheKey.size() + reading.entityTag.size();
    for (const auto& warning : reading.warnings) cost += warning.size() + sizeof(std::string);
    return cost;
}

}  // namespace

LinkMemo::LinkMemo(std::size_t capacityBytes) : capacity_(capacityBytes) {}

LinkMemo::Reading LinkMemo::Find(std::string_view link) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(link);
    if (found == index_.end()) return nullptr;
    // Splicing moves the node without invalidating its iterator or the link string the index key
    // views.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->reading;
}

void LinkMemo::Insert(std::string_view link, Reading reading) {
    if (!reading) return;
    const std::size_t cost = CostOf(link, *reading);
    if (cost > capacity_) return;
    std::string text(link);  // made before the lock: the other threads need not wait for it
    const std::lock_guard lock(mutex_);
    if (const auto found = index_.find(link); found != index_.end()) {
        size_ -= found->second->cost;
        entries_.erase(found->second);
        index_.erase(found);
    }
    // The earlier check keeps cost within the capacity, so this loop stops before the list runs
    // empty.
    while (size_ + cost > capacity_) {
        const Entry& last = entries_.back();
        index_.erase(last.link);
        size_ -= last.cost;
        entries_.pop_back();
    }
    entries_.push_front(Entry{std::move(text), std::move(reading), cost});
    try {
        // If the index cannot take the entry, the node is removed again so list and index stay
        // matched, and size_ is left unchanged.
        index_.emplace(entries_.front().link, entries_.begin());
    } catch (...) {
        entries_.pop_front();
        throw;
    }
    size_ += cost;
}

std::size_t LinkMemo::SizeBytes() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace pollvane::server
