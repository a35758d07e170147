/*
 * Tests ReadSigningKeyFile against real files in a fresh temporary folder for each test. A file
 * that only its owner may read is parsed into signing keys. Anything else is refused with a
 * KeyFileError whose message begins with the path and names the reason.
 */
#include "signing/key_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pollvane::signing {
namespace {

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place and creates the folder, so the pattern must be a
        // writable array, not a literal.
        char pattern[] = "/tmp/pollvane-keys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing in TearDown.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Write(const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        // chmod after writing sets the exact mode, whatever umask applied when the file was
        // created.
        chmod(path.c_str(), mode);
        return path;
    }

    // Returns the error text, or "taken" when the file was accepted, so one string comparison
    // reports either outcome.
    std::string Refusal(const std::string& path) {
        try {
            ReadSigningKeyFile(path);
        } catch (const KeyFileError& error) {
            return error.what();
        }
        return "taken";
    }

    std::string folder_;
};

TEST_F(KeyFileTest, ReadsAFileOfItsOwnerAlone) {
    const auto keys = ReadSigningKeyFile(Write("keys", "shop k1\nblog k2\n", 0600));
    EXPECT_EQ(keys.Count(), 2u);
    EXPECT_EQ(*keys.SecretOf("blog"), "k2");
    // An owner-read-only file (0400) is accepted as well as 0600.
    EXPECT_EQ(ReadSigningKeyFile(Write("read-only", "shop k1\n", 0400)).Count(), 1u);
}

TEST_F(KeyFileTest, RefusesFilesOthersMayReadOrThatAreNoKeyFile) {
    const std::string fifo = folder_ + "/fifo";
    // A FIFO with no writer would block an ordinary open, so it must be refused as not regular
    // without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The large file holds a valid first line plus the limit's worth of filler, so it is over the
    // limit by eight bytes.
    const struct {
        const char* name;
        std::string path, reason;
    } cases[] = {
        {"readable by others", Write("world", "shop k1\n", 0604), "group or others may read it"},
        {"readable by the group", Write("group", "shop k1\n", 0640), "group or others may read it"},
        {"a folder", folder_, "not a regular file"},
        {"a FIFO (not waited for)", fifo, "not a regular file"},
        {"missing", folder_ + "/none", "No such file or directory"},
        {"too large", Write("large", "shop k1\n" + std::string(kMaxKeyFileBytes, '#'), 0600), "larger than 64 KiB"},
        {"no key", Write("empty", "# none yet\n", 0600), "holds no key"},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal(c.path);
        // rfind from position 0 checks that the message starts with the path and ": ".
        EXPECT_EQ(refusal.rfind(c.path + ": ", 0), 0u) << c.name << ": " << refusal;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
    }
}

}  // namespace
}  // namespace pollvane::signing
