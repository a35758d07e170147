/*
 * Checks the server's entity tags and If-None-Match matching. A tag is a quoted 32-digit lowercase
 * hex digest of its text, and it is the same in every process. IfNoneMatchNames decides whether a
 * header's star or list of tags covers a given tag.
 */
#include "server/etag.h"

#include <gtest/gtest.h>

namespace pollvane::server {
namespace {

TEST(EntityTag, IsAQuotedHexDigestThatDependsOnEveryByte) {
    const std::string tag = EntityTag("png\n600x200");
    ASSERT_EQ(tag.size(), 34u);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    // Searching from index 1 for the first non-hex character must land on the closing quote at 33,
    // so all 32 characters between the quotes are hex digits.
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef", 1), 33u);
    EXPECT_EQ(tag, EntityTag("png\n600x200"));
    EXPECT_NE(tag, EntityTag("png\n600x201"));
    EXPECT_NE(tag, EntityTag("svg\n600x200"));
    // An empty text and a single zero byte must give different tags, so the tag is taken over the
    // string's bytes, not a C string that ends at the first zero.
    EXPECT_NE(EntityTag(""), EntityTag(std::string(1, '\0')));
}

// A change of this value changes every tag the servers hand out: replicas of one version must
// agree, so the function may never depend on the process.
TEST(EntityTag, IsTheSameInEveryProcess) {
    EXPECT_EQ(EntityTag(""), "\"6c62272e07bb014262b821756295c58d\"");
}

struct MatchCase {
    const char* name;
    const char* header;
    bool matches;
};

TEST(IfNoneMatchNames, Table) {
    const std::string tag = "\"0123456789abcdef0123456789abcdef\"";
    // Accepted forms are the exact quoted tag, a lone star with blanks around it, the W/ weak
    // prefix, and a comma list with blanks around its items; a star inside a list is treated as a
    // tag.
    const MatchCase cases[] = {
        {"the tag", "\"0123456789abcdef0123456789abcdef\"", true},
        {"any", "*", true},
        {"any, padded", "  * ", true},
        {"weak form of the tag", "W/\"0123456789abcdef0123456789abcdef\"", true},
        {"in a list", "\"x\", \"0123456789abcdef0123456789abcdef\" ,\"y\"", true},
        {"another tag", "\"x\"", false},
        {"unquoted", "0123456789abcdef0123456789abcdef", false},
        {"a prefix of it", "\"0123456789abcdef\"", false},
        {"empty", "", false},
        {"only commas", " , ,", false},
        {"star inside a list is a tag, not any", "\"x\", *", false},
    };
    // Each row streams its name on failure, so the failing header is identified.
    for (const auto& c : cases) EXPECT_EQ(IfNoneMatchNames(c.header, tag), c.matches) << c.name;
}

}  // namespace
}  // namespace pollvane::server
