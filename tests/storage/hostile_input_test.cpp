// The survey file reader on files no writer of ours makes: binary junk, NUL and 0x1A bytes,
// a million lines, a line of 256 MiB, numbers of a million digits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "storage/memory_file.h"
#include "storage/survey_file.h"

using namespace std::string_literals;

namespace pollvane {
namespace {

using testing::MemoryInput;

constexpr std::size_t kMillion = 1000000;

// The thirteen survey fields in file order, numbers in their written form.
std::vector<std::string> Fields(const SurveyRecord& survey) {
    std::vector<std::string> fields = {survey.question};
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        fields.push_back(survey.answers[slot]);
        fields.push_back(FormatInteger(survey.percents[slot]));
    }
    fields.push_back(FormatInteger(survey.sizeX));
    fields.push_back(FormatInteger(survey.sizeY));
    return fields;
}

// The fields a case lists first; the rest are what a file that ends early leaves: "" and "0".
std::vector<std::string> Padded(std::vector<std::string> fields) {
    for (std::size_t line = fields.size(); line < 13; ++line)
        fields.push_back(line == 0 || (line % 2 == 1 && line < 11) ? "" : "0");
    return fields;
}

std::string Join(const std::vector<std::string>& lines, const char* end) {
    std::string file;
    for (const auto& line : lines) file.append(line).append(end);
    return file;
}

std::string Without(std::string text, std::string_view dropped) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&](char c) { return dropped.find(c) != std::string_view::npos; }),
               text.end());
    return text;
}

struct HostileCase {
    const char* name;
    std::string file;
    std::vector<std::string> fields;  // in file order; missing ones are "" or "0"
};

// Random bytes of every value but LF and 0x1A, so each stays within its line and the data goes on.
std::string Junk(std::mt19937& random, std::size_t size) {
    std::string junk(size, '\0');
    for (auto& c : junk) {
        do c = static_cast<char>(random() & 0xFF);
        while (c == '\n' || c == '\x1A');
    }
    return junk;
}

std::vector<HostileCase> Cases() {
    std::vector<HostileCase> cases;

    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        if (byte != '\n' && byte != 0x1A) everyByte += static_cast<char>(byte);
    cases.push_back({"every byte but LF and 0x1A stays, less CR and NUL",
                     everyByte + "\n" + everyByte + "\n" + everyByte + "\n",
                     {Without(everyByte, "\r\0"s), Without(everyByte, "\r\0"s), "0"}});

    std::mt19937 random(20261214);
    std::vector<std::string> junkLines, junkFields;
    for (std::size_t line = 0; line < 13; ++line) {
        const bool number = line != 0 && (line % 2 == 0 || line >= 11);
        // A number line of junk is still a number when its digits lead and a letter ends them.
        auto junk = Junk(random, 1 + random() % 20000);
        if (number) junk = std::to_string(line) + "x" + junk;
        junkLines.push_back(junk);
        junkFields.push_back(number ? std::to_string(line) : Without(junk, "\r\0"s));
    }
    cases.push_back({"binary junk", Join(junkLines, "\r\r\n"), junkFields});

    cases.push_back({"NUL bytes vanish, inside numbers too",
                     "\0Q\0\r\n\0\0\n4\0"s "2\r\na\0b\n\0-\0"s "7\n",
                     {"Q", "", "42", "ab", "-7"}});
    cases.push_back({"0x1A first: nothing is read", "\x1AQ\na\n1\n", {}});
    cases.push_back({"0x1A inside a number ends the data there", "Q\na\n12\x1A" "34\nb\n5\n",
                     {"Q", "a", "12"}});
    cases.push_back({"0x1A right after CR and NUL", "Q\r\0\x1A\nlost\n"s, {"Q"}});

    const std::string realLines = "Q\na\n1\nb\n2\nc\n3\nd\n4\ne\n5\n640\n480\n";
    std::string million = realLines;
    for (std::size_t line = 13; line < kMillion; ++line) million += "junk line\r\r\n";
    cases.push_back({"a million lines: the first thirteen count", million,
                     {"Q", "a", "1", "b", "2", "c", "3", "d", "4", "e", "5", "640", "480"}});
    std::string emptyLines;
    for (std::size_t line = 0; line < kMillion; ++line) emptyLines += "\r\r\n";
    cases.push_back({"a million empty lines", emptyLines, {}});
    cases.push_back({"a million CRs are not a line end", std::string(kMillion, '\r') + "Q\nz\n9\n",
                     {"Q", "z", "9"}});

    // 10^(10^6) is 0 modulo 2^32, so a million nines read as -1.
    const std::string nines(kMillion, '9'), zeros(kMillion, '0');
    cases.push_back({"numbers of a million digits wrap",
                     Join({"", "", nines, "", "-" + nines, "", zeros + "4294967301", "", "1" + zeros, "",
                           std::string(kMillion, ' ') + "42", "+" + nines + "apples", "2147483648"},
                          "\r\r\n"),
                     {"", "", "-1", "", "1", "", "5", "", "0", "", "42", "-1", "-2147483648"}});
    return cases;
}

TEST(HostileInput, ReaderGivesTheValuesWhateverTheFileHolds) {
    for (const auto& c : Cases()) {
        // Pieces of odd sizes put line ends and 0x1A at every place relative to a read.
        for (const std::size_t piece : {std::size_t{7}, std::size_t{4099}, c.file.size() + 1}) {
            MemoryInput in(c.file, piece);
            SurveyRecord survey;
            ReadSurveyFile(in, survey);
            EXPECT_EQ(Fields(survey), Padded(c.fields)) << c.name << ", read in pieces of " << piece;
        }
    }
}

// What a file says of its own size: nothing, the truth, or (as a sparse file's size does) far
// more than the reader will ever get.
enum class SizeHint { None, True, Lies };

// A file that is made up as it is read: `head`, `count` copies of `fill`, then `tail`. Keeps a
// line of many mebibytes out of the test's own memory, so only the reader holds it.
class GeneratedInput : public InputFile {
public:
    GeneratedInput(std::string head, char fill, std::uint64_t count, std::string tail, SizeHint hint)
        : head_(std::move(head)), tail_(std::move(tail)), fill_(fill), count_(count), hint_(hint) {}

    const std::string& Path() const override { return path_; }

    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size && at_ < Size()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, Segment()));
            if (at_ < head_.size()) std::memcpy(buffer + done, head_.data() + at_, n);
            else if (at_ < head_.size() + count_) std::memset(buffer + done, fill_, n);
            else std::memcpy(buffer + done, tail_.data() + (at_ - head_.size() - count_), n);
            done += n;
            at_ += n;
        }
        return done;
    }

    std::uint64_t RemainingHint() const override {
        if (hint_ == SizeHint::Lies) return std::uint64_t{8} << 40;
        return hint_ == SizeHint::True ? Size() - at_ : 0;
    }

private:
    std::uint64_t Size() const { return head_.size() + count_ + tail_.size(); }
    // Bytes left in the part of the file that `at_` is in.
    std::uint64_t Segment() const {
        if (at_ < head_.size()) return head_.size() - at_;
        if (at_ < head_.size() + count_) return head_.size() + count_ - at_;
        return Size() - at_;
    }

    std::string head_, tail_;
    char fill_;
    std::uint64_t count_;
    SizeHint hint_;
    std::uint64_t at_ = 0;
    std::string path_ = "C:\\surveys\\huge.txt";
};

// Block by block with memcmp: a byte-wise loop under the sanitizers would cost more than the read.
bool AllBytesAre(std::string_view text, char c) {
    const std::string block(64 * 1024, c);
    for (; !text.empty(); text.remove_prefix(std::min(text.size(), block.size())))
        if (std::memcmp(text.data(), block.data(), std::min(text.size(), block.size())) != 0) return false;
    return true;
}

TEST(HostileInput, LineOfHundredsOfMebibytesIsReadWhole) {
    // The line grows from what has been read; a real file's size only lets the last step end
    // where the line does: 256 MiB. Without the size, 64 MiB shows the plain road at a quarter of
    // the cost under the sanitizers. A size of 8 TiB (a sparse file's) must not be reserved: the
    // allocator would refuse it.
    const std::pair<SizeHint, std::uint64_t> runs[] = {
        {SizeHint::True, std::uint64_t{256} << 20},
        {SizeHint::None, std::uint64_t{64} << 20},
        {SizeHint::Lies, std::uint64_t{16} << 20},
    };
    for (const auto& [hint, length] : runs) {
        GeneratedInput in("<", 'q', length, ">\r\r\nanswer\r\n-7\nlast", hint);
        SurveyRecord survey;
        ReadSurveyFile(in, survey);
        ASSERT_EQ(survey.question.size(), length + 2) << "size hint " << static_cast<int>(hint);
        EXPECT_EQ(survey.question.front(), '<');
        EXPECT_EQ(survey.question.back(), '>');
        EXPECT_TRUE(AllBytesAre(std::string_view(survey.question).substr(1, length), 'q'));
        // Grown step by step or made room for at once, the line keeps little more than it holds.
        EXPECT_LE(survey.question.capacity(), survey.question.size() / 2 * 3 + 65536) << "size hint " << static_cast<int>(hint);
        EXPECT_EQ(survey.answers[0], "answer");
        EXPECT_EQ(survey.percents[0], -7);
        EXPECT_EQ(survey.answers[1], "last");
        EXPECT_EQ(survey.sizeY, 0);
    }
}

}  // namespace
}  // namespace pollvane
