/*
 * Tests PictureCache, a least-recently-used map bounded in bytes from a key to a shared, immutable
 * picture string. It also tests PictureKey, which builds those keys from a fonts digest, a format
 * and the chart text. Insert stores or replaces, Find returns the picture or null and refreshes
 * its recency, and Read reports hits, misses, evictions, entries and bytes. The tests cover what
 * counts against the capacity, what is never stored, whether handed-out pictures survive eviction,
 * and concurrent use.
 */
#include "server/picture_cache.h"

#include "server/etag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pollvane::server {
namespace {

// Pictures are shared pointers to const strings, so a caller can hold one after the cache drops
// it.
PictureCache::Picture PictureOf(std::size_t bytes, char fill = 'p') {
    return std::make_shared<const std::string>(bytes, fill);
}

TEST(PictureCache, FindsWhatWasStored) {
    PictureCache cache(1 << 20);
    EXPECT_EQ(cache.Find("a"), nullptr);
    cache.Insert("a", PictureOf(10, 'a'));
    cache.Insert("b", PictureOf(10, 'b'));
    ASSERT_NE(cache.Find("a"), nullptr);
    EXPECT_EQ(*cache.Find("a"), std::string(10, 'a'));
    EXPECT_EQ(*cache.Find("b"), std::string(10, 'b'));
    // The same key again replaces the picture and is counted once.
    const std::size_t size = cache.SizeBytes();
    cache.Insert("a", PictureOf(10, 'A'));
    EXPECT_EQ(*cache.Find("a"), std::string(10, 'A'));
    // A picture of the same size replaced the old one, so the byte total is unchanged.
    EXPECT_EQ(cache.SizeBytes(), size);
}

TEST(PictureCache, DropsTheLeastRecentlyUsedToStayWithinItsCapacity) {
    // Four 800-byte pictures come to 3200 bytes, over 3000, so the fourth insert must push one
    // out.
    PictureCache cache(3000);
    cache.Insert("one", PictureOf(800));
    cache.Insert("two", PictureOf(800));
    cache.Insert("three", PictureOf(800));
    ASSERT_NE(cache.Find("one"), nullptr);  // now the most recent: "two" is the least
    cache.Insert("four", PictureOf(800));
    EXPECT_EQ(cache.Find("two"), nullptr);
    EXPECT_NE(cache.Find("one"), nullptr);
    EXPECT_NE(cache.Find("three"), nullptr);
    EXPECT_NE(cache.Find("four"), nullptr);
    EXPECT_LE(cache.SizeBytes(), 3000u);
}

TEST(PictureCache, CountsHitsMissesAndEvictionsButNotReplacements) {
    PictureCache cache(3000);
    cache.Insert("one", PictureOf(800));
    cache.Insert("one", PictureOf(800));  // replaced, not evicted
    cache.Insert("two", PictureOf(800));
    cache.Insert("three", PictureOf(800));
    cache.Insert("four", PictureOf(800));  // "one" makes room
    cache.Insert("huge", PictureOf(5000));  // never stored, so nothing made room for it
    EXPECT_EQ(cache.Find("one"), nullptr);
    EXPECT_NE(cache.Find("four"), nullptr);
    EXPECT_NE(cache.Find("two"), nullptr);
    // Only the three Finds count: a miss for "one", and hits for "four" and "two". "one" was least
    // recent, so it was the single eviction, leaving two, three and four.
    const PictureCache::Statistics statistics = cache.Read();
    EXPECT_EQ(statistics.hits, 2u);
    EXPECT_EQ(statistics.misses, 1u);
    EXPECT_EQ(statistics.evictions, 1u);
    EXPECT_EQ(statistics.entries, 3u);
    EXPECT_EQ(statistics.bytes, cache.SizeBytes());
    EXPECT_EQ(statistics.capacityBytes, 3000u);
}

TEST(PictureCache, ALookThatLeavesMissesUncountedStillCountsItsHits) {
    PictureCache cache(3000);
    cache.Insert("one", PictureOf(800));
    // With false as the second argument, a miss goes uncounted but a hit is still counted.
    EXPECT_EQ(cache.Find("none", false), nullptr);
    EXPECT_NE(cache.Find("one", false), nullptr);
    const PictureCache::Statistics statistics = cache.Read();
    EXPECT_EQ(statistics.hits, 1u);
    EXPECT_EQ(statistics.misses, 0u);
}

TEST(PictureCache, KeysAndBookkeepingCountAgainstTheCapacity) {
    PictureCache cache(64 * 1024);
    // Thousands of empty pictures under long keys must not outgrow the capacity.
    for (int i = 0; i < 5000; ++i) {
        // The pictures are empty, so only the key of over 100 characters and the per-entry
        // overhead fill the cache; the bound holds after every insert.
        cache.Insert(std::to_string(i) + std::string(100, 'k'), PictureOf(0));
        ASSERT_LE(cache.SizeBytes(), 64u * 1024);
    }
}

TEST(PictureCache, KeepsNothingTooLargeOrWithNoCapacity) {
    PictureCache small(1000);
    // 5000 bytes exceed the whole 1000-byte capacity, so nothing is stored and nothing is evicted
    // for it.
    small.Insert("big", PictureOf(5000));
    EXPECT_EQ(small.Find("big"), nullptr);
    EXPECT_EQ(small.SizeBytes(), 0u);
    PictureCache none(0);
    none.Insert("a", PictureOf(1));
    EXPECT_EQ(none.Find("a"), nullptr);
}

TEST(PictureCache, APictureHandedOutOutlivesItsEviction) {
    // 1500 bytes hold one 1000-byte picture but not two, so inserting "b" evicts "a" while held
    // still keeps its bytes.
    PictureCache cache(1500);
    cache.Insert("a", PictureOf(1000, 'a'));
    const auto held = cache.Find("a");
    cache.Insert("b", PictureOf(1000, 'b'));
    EXPECT_EQ(cache.Find("a"), nullptr);
    EXPECT_EQ(*held, std::string(1000, 'a'));
}

// Under the sanitizers, so that a race or a broken list shows.
// The same request drawn with other fonts (another replica's packages, another --cjk-region) is
// another picture: neither the cache nor a client's tag may take one for the other.
TEST(PictureKey, EveryPartTellsPicturesApart) {
    const std::string chart = "chs 300x150\nchd 1,2\n";
    const std::string key = PictureKey("0123456789abcdef", "png", chart);
    // PartsShifted moves one character from the fonts part to the format part, so plain
    // concatenation would read the same; the key must keep its parts apart.
    struct Row {
        const char* name;
        std::string other;
    } rows[] = {
        {"OtherFonts", PictureKey("0123456789abcdee", "png", chart)},
        {"OtherFormat", PictureKey("0123456789abcdef", "svg", chart)},
        {"OtherChart", PictureKey("0123456789abcdef", "png", "chs 300x150\nchd 1,3\n")},
        {"PartsShifted", PictureKey("0123456789abcde", "fpng", chart)},
    };
    PictureCache cache(1 << 20);
    cache.Insert(key, PictureOf(10));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.other, key);
        EXPECT_EQ(cache.Find(row.other), nullptr);
        // Tags built from distinct keys under the same version prefix must also differ.
        EXPECT_NE(EntityTag(std::string("1.0.0.0\n") + row.other), EntityTag(std::string("1.0.0.0\n") + key));
    }
    // The same three parts rebuild the same key, so the stored picture is found.
    EXPECT_NE(cache.Find(PictureKey("0123456789abcdef", "png", chart)), nullptr);
}

TEST(PictureCache, ManyThreadsAtOnce) {
    PictureCache cache(20'000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // Because 7 and 60 are coprime, each thread visits all 60 keys from its own start,
                // so Find and Insert on a key race across threads.
                const std::string key = std::to_string((i * 7 + t) % 60);
                if (const auto found = cache.Find(key)) {
                    // Every stored picture is 300 bytes, so any other size would mean a lookup
                    // returned something never inserted.
                    EXPECT_EQ(found->size(), 300u);
                } else {
                    cache.Insert(key, PictureOf(300));
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.SizeBytes(), 20'000u);
}

}  // namespace
}  // namespace pollvane::server
