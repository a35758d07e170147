/*
 * Tests the link-signing code: HMAC-SHA-256 with prepared, reusable keys, and the parser for
 * ACCOUNT SECRET key files. It also tests CheckQuerySignature, which verifies the ichm signature
 * of a query with the secret of the account named in icac, and SignLink, which adds icac and ichm
 * to a link. A signature is the hex HMAC of the query text without ichm. A link that SignLink
 * produced must pass CheckQuerySignature with the same account and secret.
 */
#include "signing/link_signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "signing/hmac.h"

namespace pollvane::signing {
namespace {

// Two lowercase hex digits per byte, high nibble first, the form the expected digests below are
// written in.
std::string Hex(const std::array<unsigned char, 32>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

// RFC 4231's HMAC-SHA-256 vectors: short and long keys (a key longer than SHA-256's block is
// hashed first), and bytes of every value.
TEST(HmacSha256, AnswersTheRfc4231Vectors) {
    const std::string longKey(131, '\xaa');
    const struct {
        const char* name;
        std::string key, message, digest;
    } cases[] = {
        {"case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2, a key shorter than the digest", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3, bytes above 0x7f", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 6, a key longer than a block", longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7, key and data longer than a block", longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(HmacSha256(c.key, c.message)), c.digest) << c.name;
        // SignatureOf gives the same digest as lowercase hex text, the form that ichm carries.
        EXPECT_EQ(SignatureOf(c.key, c.message), c.digest) << c.name;
    }
    // Prepared keys used again and in turn, on this thread and another, give the same digests:
    // no message's state is left behind for the next.
    std::vector<HmacSha256Key> keys;
    // Each key is prepared once, then signs many messages in turn.
    for (const auto& c : cases) keys.emplace_back(c.key);
    const auto signAll = [&] {
        for (int round = 0; round < 3; ++round)
            for (std::size_t i = 0; i < keys.size(); ++i)
                for (int again = 0; again < 2; ++again)
                    EXPECT_EQ(Hex(keys[i].Sign(cases[i].message)), cases[i].digest) << cases[i].name;
    };
    signAll();
    // The second thread runs only after the first pass is done, so this checks reuse from another
    // thread, not concurrent use.
    std::thread(signAll).join();
}

TEST(ParseSigningKeys, TakesAccountsAndSecretsAsWritten) {
    const auto keys = ParseSigningKeys(
        "# accounts of the shop\n\nshop-1 s3cr3t\r\n\t old.key_~  \xff\xfe%+&=  \n#gone x\n   \n", "keys");
    EXPECT_EQ(keys.Count(), 2u);
    ASSERT_NE(keys.SecretOf("shop-1"), nullptr);
    EXPECT_EQ(*keys.SecretOf("shop-1"), "s3cr3t");
    ASSERT_NE(keys.SecretOf("old.key_~"), nullptr);
    EXPECT_EQ(*keys.SecretOf("old.key_~"), "\xff\xfe%+&=");  // bytes, nothing decoded
    EXPECT_EQ(keys.SecretOf("#gone"), nullptr);
    // Lookup is by the whole account name, so "shop" finds nothing even though "shop-1" exists.
    EXPECT_EQ(keys.SecretOf("shop"), nullptr);
}

TEST(ParseSigningKeys, RefusesWhatIsNoKeyFileNamingFileAndLineButNoSecret) {
    const struct {
        const char* name;
        std::string text, message;
    } cases[] = {
        {"empty", "", "keys: holds no key (lines ACCOUNT SECRET)"},
        {"comments only", "# a\n\n  \n", "keys: holds no key (lines ACCOUNT SECRET)"},
        {"an account alone", "a topsecret1\nlonely\n", "keys:2: expected ACCOUNT SECRET, two fields apart by blanks"},
        {"three fields", "a topsecret1 topsecret2\n", "keys:1: expected ACCOUNT SECRET, two fields apart by blanks"},
        {"an account that needs encoding", "a&b topsecret1\n", "keys:1: an account name is made of letters, digits and - . _ ~"},
        {"an account twice", "a topsecret1\n\na topsecret2\n", "keys:3: the account a appears twice"},
    };
    for (const auto& c : cases) {
        try {
            ParseSigningKeys(c.text, "keys");
            // ADD_FAILURE records the failure without leaving the loop, so later cases still run.
            ADD_FAILURE() << c.name << ": taken";
        } catch (const KeyFileError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
            EXPECT_EQ(std::string(error.what()).find("topsecret"), std::string::npos) << c.name;
        }
    }
}

TEST(CheckQuerySignature, AcceptsOnlyTheAccountsSignatureOfTheQueryWithoutIchm) {
    SigningKeys keys;
    keys.Add("shop", "k1");
    keys.Add("blog", "k2");
    // The body ends with icac naming the signing account; ichm is left out of the signed text
    // wherever it sits in the query.
    const std::string body = "chs=300x200&cht=p3&chd=t:60,40&chl=Yes+(60%)|No&icac=shop";
    const std::string sig = SignatureOf("k1", body);
    const std::string blogBody = "chs=300x200&cht=p3&chd=t:60,40&chl=Yes+(60%)|No&icac=blog";
    // Signed over the decoded text ("+" a space), sent encoded, as another signer may have done.
    const std::string decodedSig = SignatureOf("k1", "chtt=Caf\xc3\xa9 now&icac=shop");
    // A signature in capital hex digits must verify too.
    std::string upper = sig;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const struct {
        const char* name;
        std::string query;
        SignatureCheck expected;
    } cases[] = {
        {"ichm last", body + "&ichm=" + sig, SignatureCheck::Valid},
        {"ichm first", "ichm=" + sig + "&" + body, SignatureCheck::Valid},
        {"ichm in the middle", "chs=300x200&cht=p3&ichm=" + sig + "&chd=t:60,40&chl=Yes+(60%)|No&icac=shop",
         SignatureCheck::Valid},
        {"hex in capitals", body + "&ichm=" + upper, SignatureCheck::Valid},
        {"the other account", blogBody + "&ichm=" + SignatureOf("k2", blogBody), SignatureCheck::Valid},
        {"re-encoded by a proxy", "chtt=Caf%C3%A9%20now&icac=sh%6fp&ichm=" + decodedSig, SignatureCheck::Valid},
        {"re-encoded, with +", "chtt=Caf%C3%A9+now&icac=shop&ichm=" + decodedSig, SignatureCheck::Valid},
        {"another account's key", blogBody + "&ichm=" + SignatureOf("k1", blogBody), SignatureCheck::Mismatch},
        {"a wrong key", body + "&ichm=" + SignatureOf("k3", body), SignatureCheck::Mismatch},
        {"a value changed", "chs=300x201&cht=p3&chd=t:60,40&chl=Yes+(60%)|No&icac=shop&ichm=" + sig,
         SignatureCheck::Mismatch},
        {"a parameter added", body + "&chco=FF0000&ichm=" + sig, SignatureCheck::Mismatch},
        {"the signature cut short", body + "&ichm=" + sig.substr(0, 63), SignatureCheck::Mismatch},
        {"an empty signature", body + "&ichm=", SignatureCheck::Mismatch},
        {"no ichm", body, SignatureCheck::NoSignature},
        {"no icac", "cht=p3&ichm=" + sig, SignatureCheck::NoAccount},
        {"an empty query", "", SignatureCheck::NoAccount},
        {"an unknown account", "cht=p3&icac=nobody&ichm=" + sig, SignatureCheck::UnknownAccount},
        {"an account in another case", "cht=p3&icac=SHOP&ichm=" + sig, SignatureCheck::UnknownAccount},
    };
    // The empty query has neither icac nor ichm and reports NoAccount, so a missing account is
    // reported before a missing signature.
    for (const auto& c : cases) EXPECT_EQ(CheckQuerySignature(c.query, keys), c.expected) << c.name;
}

TEST(SignLink, SignsWhatTheBrowserSends) {
    // Any old icac and ichm are dropped and icac=a goes last; empty parameters from && vanish;
    // bytes a browser would encode are percent-encoded before signing; a fragment follows ichm and
    // stays unsigned.
    const struct {
        const char* name;
        std::string link, signedText, prefix, suffix;
    } cases[] = {
        {"an address", "http://h/chart?cht=p3&chd=t:1,2", "cht=p3&chd=t:1,2&icac=a", "http://h/chart?", ""},
        {"old icac and ichm replaced", "http://h/chart?ichm=00&cht=p3&icac=b&chd=t:1", "cht=p3&chd=t:1&icac=a",
         "http://h/chart?", ""},
        {"bytes a browser encodes", "/chart?chtt=\"A B\"<\xc3\xa9>'", "chtt=%22A%20B%22%3C%C3%A9%3E%27&icac=a",
         "/chart?", ""},
        {"a fragment stays unsigned", "http://h/chart?cht=p3#top", "cht=p3&icac=a", "http://h/chart?", "#top"},
        {"no query yet", "http://h/chart", "icac=a", "http://h/chart?", ""},
        {"a bare query", "cht=p3&&chd=t:1", "cht=p3&chd=t:1&icac=a", "", ""},
    };
    SigningKeys keys;
    keys.Add("a", "k");
    for (const auto& c : cases) {
        const std::string expected = c.prefix + c.signedText + "&ichm=" + SignatureOf("k", c.signedText) + c.suffix;
        // SignLink takes the account and its secret directly, not a SigningKeys.
        const std::string link = SignLink(c.link, "a", "k");
        EXPECT_EQ(link, expected) << c.name;
        // The query is cut out as a browser sends it: after the first ? or the whole bare query,
        // and before any #.
        std::string query = link.substr(link.find('?') == std::string::npos ? 0 : link.find('?') + 1);
        query = query.substr(0, query.find('#'));
        // A signed link must verify against keys that hold the same account and secret.
        EXPECT_EQ(CheckQuerySignature(query, keys), SignatureCheck::Valid) << c.name;
    }
}

}  // namespace
}  // namespace pollvane::signing
