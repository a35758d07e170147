/*
 * Exercises LinkMemo, a thread-shared map bounded in bytes from a link's exact query text to a
 * shared LinkReading. The tests cover lookup by exact text, replacement on a second Insert, and
 * least-recently-used eviction in which Find refreshes an entry. They also check that texts and
 * warnings count against the capacity, that readings handed out stay valid after eviction, and
 * that concurrent Find and Insert keep the size within bounds.
 */
#include "server/link_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pollvane::server {
namespace {

// The cache key and quoted entity tag come from key, so a lookup can be checked by its cacheKey.
LinkMemo::Reading ReadingOf(const std::string& key, std::vector<std::string> warnings = {}) {
    auto reading = std::make_shared<LinkReading>();
    reading->cacheKey = key;
    reading->entityTag = "\"" + key + "\"";
    reading->warnings = std::move(warnings);
    return reading;
}

TEST(LinkMemo, FindsByTheExactTextOnly) {
    LinkMemo memo(64 * 1024);
    EXPECT_EQ(memo.Find("chs=10x10&chd=t:1"), nullptr);
    const auto reading = ReadingOf("k", {"chco: passed over"});
    memo.Insert("chs=10x10&chd=t:1", reading);
    EXPECT_EQ(memo.Find("chs=10x10&chd=t:1"), reading);
    // Texts that read the same are still other texts: each is read once for itself.
    EXPECT_EQ(memo.Find("chd=t:1&chs=10x10"), nullptr);
    EXPECT_EQ(memo.Find("chs=10x10&chd=t:1&"), nullptr);
    EXPECT_EQ(memo.Find(""), nullptr);
    // Stored again: replaced, and counted once.
    const std::size_t size = memo.SizeBytes();
    memo.Insert("chs=10x10&chd=t:1", ReadingOf("k"));
    // The replaced reading held one warning and the new one holds none, so the size drops by that
    // string's characters plus one std::string: warnings are charged by both.
    EXPECT_EQ(memo.SizeBytes(), size - std::string("chco: passed over").size() - sizeof(std::string));
    EXPECT_TRUE(memo.Find("chs=10x10&chd=t:1")->warnings.empty());
}

TEST(LinkMemo, DropsTheLeastRecentlyUsedAndStaysWithinItsCapacity) {
    LinkMemo memo(2000);
    memo.Insert("one", ReadingOf("1"));
    memo.Insert("two", ReadingOf("2"));
    memo.Insert("three", ReadingOf("3"));
    ASSERT_NE(memo.Find("one"), nullptr);  // now the most recent: "two" is the least
    // Fillers that cost what "two" costs, until one of them takes an entry's place.
    std::size_t before = 0;
    // The loop inserts until an Insert leaves SizeBytes unchanged, which means an eviction freed
    // exactly what the filler added; it gives up after 90 tries.
    for (int i = 10; i < 100 && memo.SizeBytes() != before; ++i) {
        before = memo.SizeBytes();
        memo.Insert("f" + std::to_string(i), ReadingOf("f"));
    }
    // The recency order was two, three, one, then the fillers, so the first entry to go must be
    // "two".
    EXPECT_EQ(memo.SizeBytes(), before);
    EXPECT_EQ(memo.Find("two"), nullptr);
    EXPECT_NE(memo.Find("one"), nullptr);
    EXPECT_NE(memo.Find("three"), nullptr);
    EXPECT_LE(memo.SizeBytes(), 2000u);
    // Long texts and warnings count against the capacity too; one larger than all of it is not kept.
    for (int i = 0; i < 500; ++i) {
        const std::string link = std::to_string(i) + std::string(300, 'q');
        memo.Insert(link, ReadingOf(std::string(100, 'k'), {std::string(50, 'w')}));
        ASSERT_LE(memo.SizeBytes(), 2000u);
    }
    memo.Insert(std::string(3000, 'x'), ReadingOf("big"));
    EXPECT_EQ(memo.Find(std::string(3000, 'x')), nullptr);
    // A capacity of zero keeps nothing, however small the entry.
    LinkMemo none(0);
    none.Insert("a", ReadingOf("a"));
    EXPECT_EQ(none.Find("a"), nullptr);
}

TEST(LinkMemo, AReadingHandedOutOutlivesItsEntry) {
    LinkMemo memo(1000);
    memo.Insert("a", ReadingOf("kept"));
    // Readings are shared pointers, so the caller's copy keeps the reading alive after the memo
    // drops its entry.
    const LinkMemo::Reading held = memo.Find("a");
    for (int i = 0; i < 20; ++i) memo.Insert(std::to_string(i), ReadingOf("f"));
    EXPECT_EQ(memo.Find("a"), nullptr);
    EXPECT_EQ(held->cacheKey, "kept");
}

TEST(LinkMemo, ManyThreadsAtOnce) {
    LinkMemo memo(16 * 1024);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&memo, t] {
            for (int i = 0; i < 2000; ++i) {
                // Because 7 and 97 are coprime, each thread walks all 97 links from its own
                // starting point, so threads race Find against Insert on the same links.
                const std::string link = std::to_string((i * 7 + t) % 97);
                if (const auto found = memo.Find(link)) {
                    // A found reading must be the one stored under this exact text, never another
                    // link's.
                    EXPECT_EQ(found->cacheKey, link);
                } else {
                    memo.Insert(link, ReadingOf(link));
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(memo.SizeBytes(), 16u * 1024);
}

}  // namespace
}  // namespace pollvane::server
