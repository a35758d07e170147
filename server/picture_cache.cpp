/*
 * An LRU cache of encoded pictures held within a byte budget. entries_ keeps the entries with the
 * most recently used first. index_ maps views of the keys stored in those list nodes to their
 * iterators; this works because std::list nodes never move, even when spliced. A single mutex
 * guards the list, the index, the size and the counters. Every removal erases the index slot
 * before the node whose key it views.
 */
#include "server/picture_cache.h"

#include <utility>

namespace pollvane::server {
namespace {

// The list node, the index slot and the shared count of one entry, roughly: enough that a flood
// of tiny pictures cannot outgrow the capacity through bookkeeping.
constexpr std::size_t kEntryOverhead = 160;

}  // namespace

std::string PictureKey(std::string_view fontFingerprint, std::string_view format, std::string_view canonicalChart) {
    std::string key;
    // The +2 covers the two newline separators, for example "ab12\npng\n<chart>".
    key.reserve(fontFingerprint.size() + format.size() + canonicalChart.size() + 2);
    key.append(fontFingerprint).append(1, '\n').append(format).append(1, '\n').append(canonicalChart);
    return key;
}

PictureCache::PictureCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::size_t PictureCache::CostOf(const std::string& key, const std::string& picture) {
    // A 40-byte key and a 1000-byte picture cost 1200 bytes.
    return key.size() + picture.size() + kEntryOverhead;
}

PictureCache::Picture PictureCache::Find(std::string_view key, bool countMiss) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
        if (countMiss) ++misses_;
        return nullptr;
    }
    ++hits_;
    // splice moves the node to the front without invalidating its iterator or the key view held in
    // index_.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->picture;
}

void PictureCache::Insert(std::string key, Picture picture) {
    if (!picture) return;
    const std::size_t cost = CostOf(key, *picture);
    // This is checked before locking. With capacity 0, every cost (at least 160) is too large, so
    // nothing is ever stored.
    if (cost > capacity_) return;
    const std::lock_guard lock(mutex_);
    // Freeing the old entry's cost first keeps the loop from evicting others for room the
    // replacement already frees; this removal is not counted as an eviction.
    if (const auto found = index_.find(key); found != index_.end()) {
        size_ -= found->second->cost;
        entries_.erase(found->second);
        index_.erase(found);
    }
    while (size_ + cost > capacity_) DropLeastRecent();
    entries_.push_front(Entry{std::move(key), std::move(picture), cost});
    try {
        // The view must point at the list's own string; `key` has been moved from.
        index_.emplace(entries_.front().key, entries_.begin());
    } catch (...) {
        // Removing the node keeps list and index in agreement; size_ has not yet been charged.
        entries_.pop_front();
        throw;
    }
    size_ += cost;
}

void PictureCache::DropLeastRecent() {
    const Entry& last = entries_.back();
    // The index slot goes first, while the key string it views still exists.
    index_.erase(last.key);
    size_ -= last.cost;
    entries_.pop_back();
    ++evictions_;
}

std::size_t PictureCache::SizeBytes() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

PictureCache::Statistics PictureCache::Read() const {
    const std::lock_guard lock(mutex_);
    return {hits_, misses_, evictions_, size_, entries_.size(), capacity_};
}

}  // namespace pollvane::server
