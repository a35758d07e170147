#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chart/link_form.h"

namespace pollvane::server {

// What the exact text of one link was read as: all a cache hit needs to find and label its
// picture. Reading the same text again gives the same reading (the link form's reader depends on
// nothing but the text and the server's fixed limits), so a link asked again need not be read.
struct LinkReading {
    chart::OutputFormat format = chart::OutputFormat::Png;
    std::string cacheKey;
    std::string entityTag;
    std::vector<std::string> warnings;
    // What let the link in, as its caller names it (ChartEndpoint::Prepare's `admission`).
    std::uint64_t admission = 0;
};

// The readings of the links last answered from the picture cache, by their exact text (query and
// form body as one query), within a fixed number of bytes: the least recently used go first. Only
// a shortcut past the reader: a link it has forgotten is read again. Safe from any number of
// threads; a reading handed out stays valid for its holder after it has left the memo.
class LinkMemo {
public:
    using Reading = std::shared_ptr<const LinkReading>;

    // capacityBytes 0 keeps nothing.
    explicit LinkMemo(std::size_t capacityBytes);
    LinkMemo(const LinkMemo&) = delete;
    LinkMemo& operator=(const LinkMemo&) = delete;

    // The reading stored for `link`, now the most recently used; nullptr when there is none.
    Reading Find(std::string_view link);

    // Stores `reading` for `link` (replacing any older one) and drops the least recently used
    // until everything fits; a reading larger than the whole capacity is not stored.
    void Insert(std::string_view link, Reading reading);

    // What the stored entries cost, texts and bookkeeping included; never above the capacity.
    std::size_t SizeBytes() const;

private:
    struct Entry {
        std::string link;
        Reading reading;
        std::size_t cost;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // the most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views of the entries' links
    std::size_t size_ = 0;
};

}  // namespace pollvane::server
