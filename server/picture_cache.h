#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pollvane::server {

// The key a picture is filed under: the fingerprint of the fonts and shaping library that drew
// it (TextShaper::Fingerprint, hex digits), its format ("png", "svg", "json") and the canonical text of
// its chart description, one a line. The same request drawn with other fonts is another picture.
std::string PictureKey(std::string_view fontFingerprint, std::string_view format, std::string_view canonicalChart);

// The encoded pictures last drawn, by their canonical request, within a fixed number of bytes:
// the least recently used go first. Safe to use from any number of threads. A picture handed
// out stays valid for its holder after it has left the cache.
class PictureCache {
public:
    using Picture = std::shared_ptr<const std::string>;

    // capacityBytes 0 keeps nothing.
    explicit PictureCache(std::size_t capacityBytes);
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The picture stored for `key`, now the most recently used; nullptr when there is none.
    // Without countMiss, a key not found is not counted (its caller looks again with Find).
    Picture Find(std::string_view key, bool countMiss = true);

    // Stores `picture` for `key` (replacing any older one) and drops the least recently used
    // until everything fits. A picture larger than the whole capacity is not stored.
    void Insert(std::string key, Picture picture);

    // What the stored entries cost, keys and bookkeeping included; never above the capacity.
    std::size_t SizeBytes() const;

    // What the cache holds and has done since it was made, counted under the lock that Find and
    // Insert take anyway.
    struct Statistics {
        std::uint64_t hits = 0;       // Find calls that found a picture
        std::uint64_t misses = 0;     // Find calls that found none
        std::uint64_t evictions = 0;  // pictures dropped to make room (not those replaced)
        std::size_t bytes = 0;        // as SizeBytes
        std::size_t entries = 0;
        std::size_t capacityBytes = 0;
    };
    Statistics Read() const;

private:
    struct Entry {
        std::string key;
        Picture picture;
        std::size_t cost;
    };
    static std::size_t CostOf(const std::string& key, const std::string& picture);
    void DropLeastRecent();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // the most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views of the entries' keys
    std::size_t size_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t evictions_ = 0;
};

}  // namespace pollvane::server
