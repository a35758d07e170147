#include "storage/survey_file.h"

#include <gtest/gtest.h>

#include "storage/memory_file.h"

using namespace std::string_literals;

namespace pollvane {
namespace {

using testing::MemoryInput;
using testing::MemoryOutput;

const char kDefaultFile[] =
    "This is a question?\r\r\nOption 1 was selected\r\r\n5\r\r\nOption 2 was selected\r\r\n15\r\r\n"
    "Option 3 was selected\r\r\n25\r\r\nOption 4 was selected\r\r\n40\r\r\n"
    "Option 5 was selected\r\r\n15\r\r\n600\r\r\n200\r\r\n";

std::string Write(const SurveyRecord& survey) {
    MemoryOutput out;
    WriteSurveyFile(out, survey);
    EXPECT_TRUE(out.flushed);
    return out.bytes;
}

SurveyRecord Read(std::string bytes, std::size_t piece = 7) {
    MemoryInput in(std::move(bytes), piece);
    SurveyRecord survey;
    ReadSurveyFile(in, survey);
    return survey;
}

// Lines of a file, joined with a line end.
std::string Lines(std::initializer_list<const char*> lines, const char* end) {
    std::string text;
    for (const char* line : lines) text.append(line).append(end);
    return text;
}

void ExpectSameSurvey(const SurveyRecord& a, const SurveyRecord& b) {
    EXPECT_EQ(a.question, b.question);
    EXPECT_EQ(a.answers, b.answers);
    EXPECT_EQ(a.percents, b.percents);
    EXPECT_EQ(a.sizeX, b.sizeX);
    EXPECT_EQ(a.sizeY, b.sizeY);
}

TEST(WriteSurveyFile, DefaultSurveyBytes) {
    const auto bytes = Write(SurveyRecord{});
    EXPECT_EQ(bytes.size(), 178u);
    EXPECT_EQ(bytes, kDefaultFile);
}

TEST(WriteSurveyFile, EmptyTextsNegativeNumbersAndEmbeddedLineFeed) {
    SurveyRecord survey;
    survey.question = "a\nb";
    survey.answers = {"", "x", "", "", ""};
    survey.percents = {0, -5, 2147483647, 0, 0};
    survey.sizeX = -1;
    survey.sizeY = 0;
    survey.linkString = "never written";
    EXPECT_EQ(Write(survey), "a\r\nb\r\r\n\r\r\n0\r\r\nx\r\r\n-5\r\r\n\r\r\n2147483647\r\r\n"
                             "\r\r\n0\r\r\n\r\r\n0\r\r\n-1\r\r\n0\r\r\n");
}

TEST(WriteSurveyFile, LongTextGoesOutWhole) {
    SurveyRecord survey;
    survey.question = std::string(300000, 'q');
    const auto bytes = Write(survey);
    EXPECT_EQ(bytes.compare(0, 300003, survey.question + "\r\r\n"), 0);
    ExpectSameSurvey(Read(bytes, 4096), survey);
}

TEST(WriteSurveyFile, FailingWriteOrFlushRaisesDiskFullAndWritesNoMore) {
    SurveyRecord survey;
    survey.question = std::string(200000, 'q');  // written straight through, then the rest
    for (int failAt = 0; failAt < 2; ++failAt) {
        MemoryOutput out;
        out.failAtWrite = failAt;
        try {
            WriteSurveyFile(out, survey);
            ADD_FAILURE() << "no error at write " << failAt;
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind(), FileError::Kind::DiskFull);
            EXPECT_STREQ(e.what(), "Disk full while accessing C:\\surveys\\out.txt.");
        }
        EXPECT_EQ(out.writes, failAt + 1) << "wrote on after the failure";
        EXPECT_FALSE(out.flushed);
    }
    MemoryOutput out;
    out.failFlush = true;
    EXPECT_THROW(WriteSurveyFile(out, SurveyRecord{}), FileError);
}

TEST(ReadSurveyFile, DefaultFile) {
    ExpectSameSurvey(Read(kDefaultFile), SurveyRecord{});
}

TEST(ReadSurveyFile, AllThreeLineEndsReadAlike) {
    const std::initializer_list<const char*> lines = {
        "Q", "a", "1", "b", "2", "c", "3", "d", "4", "e", "5", "640", "480"};
    const auto expected = Read(Lines(lines, "\r\r\n"));
    EXPECT_EQ(expected.question, "Q");
    EXPECT_EQ(expected.sizeY, 480);
    ExpectSameSurvey(Read(Lines(lines, "\r\n")), expected);
    ExpectSameSurvey(Read(Lines(lines, "\n")), expected);
    ExpectSameSurvey(Read(Lines(lines, "\n"), 1), expected);  // one byte per read
}

TEST(ReadSurveyFile, ShortFilesFillTheRestWithEmptyAndZero) {
    SurveyRecord survey;
    survey.linkString = "kept";
    MemoryInput in("Red\r\n60");  // no final line end
    ReadSurveyFile(in, survey);
    EXPECT_EQ(survey.question, "Red");
    EXPECT_EQ(survey.answers[0], "60");
    EXPECT_EQ(survey.percents[0], 0);
    for (int slot = 1; slot < 5; ++slot) EXPECT_EQ(survey.answers[slot], "");
    EXPECT_EQ(survey.percents, (std::array<std::int32_t, 5>{}));
    EXPECT_EQ(survey.sizeX, 0);
    EXPECT_EQ(survey.sizeY, 0);
    EXPECT_EQ(survey.linkString, "kept");

    SurveyRecord empty;
    MemoryInput nothing("");
    ReadSurveyFile(nothing, empty);
    SurveyRecord zero;
    zero.question.clear();
    zero.answers = {};
    zero.percents = {};
    zero.sizeX = zero.sizeY = 0;
    ExpectSameSurvey(empty, zero);
}

TEST(ReadSurveyFile, CrAndNulInsideALineAreDropped) {
    const auto survey = Read("ab\rcd\r\r\nx\0y\n 7\r\n"s);
    EXPECT_EQ(survey.question, "abcd");
    EXPECT_EQ(survey.answers[0], "xy");
    EXPECT_EQ(survey.percents[0], 7);
}

TEST(ReadSurveyFile, CtrlZEndsTheData) {
    auto bytes = Lines({"Q", "a", "1\x1A" "9", "b", "2", "c", "3", "d", "4", "e", "5", "6", "7"}, "\r\n");
    const auto survey = Read(bytes);
    EXPECT_EQ(survey.question, "Q");
    EXPECT_EQ(survey.percents[0], 1);
    EXPECT_EQ(survey.answers[1], "");
    EXPECT_EQ(survey.sizeY, 0);
}

TEST(ReadSurveyFile, NumberLines) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"  -17 apples", -17}, {"+8", 8}, {"12.9", 12}, {"abc", 0}, {"- 5", 0}, {"", 0},
        {"4294967301", 5}, {"\t42\t", 42},
    };
    for (const auto& [line, value] : cases)
        EXPECT_EQ(Read(Lines({"", "", "", "", "", "", "", "", "", "", "", line}, "\n")).sizeX, value)
            << '"' << line << '"';
}

TEST(ReadSurveyFile, LongLinesAreReadWhole) {
    for (const std::size_t length : {std::size_t{300}, std::size_t{3} << 20}) {
        const std::string line(length, 'x');
        const auto survey = Read(line + "\r\r\n" + line + "\n5\n", 65536);
        EXPECT_EQ(survey.question, line);
        EXPECT_EQ(survey.answers[0], line);
        EXPECT_EQ(survey.percents[0], 5);
    }
}

TEST(ReadSurveyFile, LinesAfterTheThirteenthChangeNothing) {
    const auto survey = Read(std::string(kDefaultFile) + "extra\r\r\n99\r\r\n");
    ExpectSameSurvey(survey, SurveyRecord{});
}

// What the record's texts hold, and the room their strings keep.
std::pair<std::size_t, std::size_t> TextAndCapacity(const SurveyRecord& survey) {
    std::size_t text = survey.question.size(), capacity = survey.question.capacity();
    for (const auto& answer : survey.answers) {
        text += answer.size();
        capacity += answer.capacity();
    }
    return {text, capacity};
}

TEST(ReadSurveyFile, RecordKeepsLittleMoreRoomThanItsTexts) {
    // Lines that cross many reads, with more of the file after them than they hold: the reader
    // must not keep the room it made for the rest of the file.
    const std::string line(300 * 1024, 'x');
    const std::string ignored(2 << 20, 'y');
    const std::string longLines =
        line + "\n" + line + "\n1\n" + line + "\n2\n" + line + "\n3\n" + line + "\n4\n" + line + "\n5\n6\n7\n";
    const struct {
        const char* name;
        std::string file;
        std::size_t text;
    } cases[] = {
        {"six long lines", longLines, 6 * line.size()},
        {"long line, Ctrl-Z, ignored bytes", line + "\x1A" + ignored, line.size()},
        {"long line, thirteen lines, ignored bytes", line + "\na\n1\nb\n2\nc\n3\nd\n4\ne\n5\n6\n7\n" + ignored,
         line.size() + 5},
        {"long line of NULs", std::string(ignored.size(), '\0') + "\n", 0},
        {"long number line", "q\na\n" + std::string(ignored.size(), '4') + "\n", 2},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{4099}, std::size_t{65536}}) {
            SurveyRecord survey;
            // Room the strings held before reading must go as well.
            survey.question.reserve(ignored.size());
            survey.answers[4].reserve(ignored.size());
            MemoryInput in(c.file, piece);
            ReadSurveyFile(in, survey);
            const auto [text, capacity] = TextAndCapacity(survey);
            EXPECT_EQ(text, c.text) << c.name;
            // Half as much again as the texts, and a fixed 64 KiB for each of the six.
            EXPECT_LE(capacity, text + text / 2 + 6 * 65536) << c.name << ", read in pieces of " << piece;
        }
    }
}

TEST(ReadSurveyFile, FailingReadRaisesGenericAndKeepsWhatWasRead) {
    SurveyRecord survey;
    survey.question = "old";
    survey.answers[1] = "old answer";
    survey.sizeY = 77;
    const std::string bytes = "New\r\nA1\r\n9\r\nA2 that fails";
    MemoryInput in(bytes);
    in.failAfter = bytes.size() - 4;
    try {
        ReadSurveyFile(in, survey);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::Generic);
        EXPECT_STREQ(e.what(), "An unknown error occurred while accessing C:\\surveys\\in.txt.");
    }
    EXPECT_EQ(survey.question, "New");
    EXPECT_EQ(survey.answers[0], "A1");
    EXPECT_EQ(survey.percents[0], 9);
    EXPECT_EQ(survey.answers[1], "");  // the text being read when it failed
    EXPECT_EQ(survey.sizeY, 77);       // not reached
}

TEST(SurveyFile, WriteThenReadGivesTheSurveyBack) {
    SurveyRecord odd;
    odd.question = " lead and trail ";
    odd.answers = {"", "\t", "%s%n", "&amp;\"<script>\"", "\xFC\xE4\xF6"};
    odd.percents = {0, -2147483647 - 1, 2147483647, -1, 100};
    odd.sizeX = -600;
    odd.sizeY = 0;
    for (const auto& survey : {SurveyRecord{}, odd}) ExpectSameSurvey(Read(Write(survey)), survey);
}

}  // namespace
}  // namespace pollvane
