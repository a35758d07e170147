// The survey file reader on arbitrary bytes, against a slow reference reader; a read that fails
// part-way; writing back what was read; and the writer on any record, failing or not.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "storage/memory_file.h"
#include "storage/survey_file.h"

namespace pollvane::fuzz {
namespace {

using testing::MemoryInput;
using testing::MemoryOutput;

constexpr std::size_t kLines = 13;

// Line i of the file holds this field; answers and percents alternate, the sizes come last.
bool IsIntegerLine(std::size_t line) { return line == 11 || line == 12 || (line >= 2 && line % 2 == 0); }

std::array<std::string, kLines> ReferenceLines(const std::string& bytes) {
    const std::string data = bytes.substr(0, bytes.find('\x1A'));
    std::array<std::string, kLines> lines;
    std::size_t at = 0;
    for (auto& line : lines) {
        if (at >= data.size()) break;
        const auto lf = data.find('\n', at);
        const auto end = lf == std::string::npos ? data.size() : lf;
        for (std::size_t i = at; i < end; ++i)
            if (data[i] != '\r' && data[i] != '\0') line += data[i];
        at = end + 1;
    }
    return lines;
}

// The field of `survey` that line `line` fills, as text or number.
std::string* TextField(SurveyRecord& survey, std::size_t line) {
    if (line == 0) return &survey.question;
    if (IsIntegerLine(line)) return nullptr;
    return &survey.answers[(line - 1) / 2];
}

std::int32_t& IntegerField(SurveyRecord& survey, std::size_t line) {
    if (line == 11) return survey.sizeX;
    if (line == 12) return survey.sizeY;
    return survey.percents[(line - 1) / 2];
}

void SetLine(SurveyRecord& survey, std::size_t line, const std::string& value) {
    if (auto* text = TextField(survey, line)) *text = value;
    else IntegerField(survey, line) = ReferenceReadInteger(value).value;
}

// Every field differs from anything a read gives, so a field the reader forgets to set shows.
SurveyRecord Stale() {
    SurveyRecord survey;
    survey.question = "\n stale";
    survey.answers = {"\n1", "\n2", "\n3", "\n4", "\n5"};
    survey.percents = {-101, -102, -103, -104, -105};
    survey.linkString = "\n link";
    survey.sizeX = -106;
    survey.sizeY = -107;
    survey.websiteString = "\n website";
    return survey;
}

bool SameSurvey(const SurveyRecord& a, const SurveyRecord& b) {
    return a.question == b.question && a.answers == b.answers && a.percents == b.percents &&
           a.sizeX == b.sizeX && a.sizeY == b.sizeY;
}

bool SameComposedTexts(const SurveyRecord& a, const SurveyRecord& b) {
    return a.linkString == b.linkString && a.websiteString == b.websiteString;
}

void CheckRead(const std::string& bytes, const SurveyRecord& expected, std::size_t piece) {
    MemoryInput in(bytes, piece);
    auto survey = Stale();
    ReadSurveyFile(in, survey);
    Check(SameSurvey(survey, expected), "the reader gives the reference's fields");
    Check(SameComposedTexts(survey, Stale()), "the reader leaves the composed texts alone");
}

// The reader sees a failure once it has used every byte before `failAfter` and still needs
// more: that is while it reads the line holding byte `failAfter`, unless 13 lines or a 0x1A came
// first. Lines before it hold what was read, a failing text is empty, later fields are untouched.
void CheckFailingRead(const std::string& bytes, const std::array<std::string, kLines>& lines,
                      std::size_t failAfter, std::size_t piece) {
    const auto delivered = std::string_view(bytes).substr(0, failAfter);
    const bool endSeen = delivered.find('\x1A') != std::string_view::npos;
    const auto failingLine = static_cast<std::size_t>(std::count(delivered.begin(), delivered.end(), '\n'));
    const bool fails = !endSeen && failingLine < kLines;

    MemoryInput in(bytes, piece);
    in.failAfter = failAfter;
    auto survey = Stale();
    bool raised = false;
    try {
        ReadSurveyFile(in, survey);
    } catch (const FileError& error) {
        raised = true;
        Check(error.kind() == FileError::Kind::Generic, "a failed read is a generic error");
    }
    Check(raised == fails, "a failed read raises exactly when the reader needs the missing bytes");
    if (!fails) return;

    auto expected = Stale();
    for (std::size_t line = 0; line < failingLine; ++line) SetLine(expected, line, lines[line]);
    if (auto* text = TextField(expected, failingLine)) text->clear();
    else IntegerField(expected, failingLine) = IntegerField(survey, failingLine);  // not promised either way
    Check(SameSurvey(survey, expected), "a failed read keeps the lines before it and nothing after");
    Check(SameComposedTexts(survey, Stale()), "a failed read leaves the composed texts alone");
}

// Every LF the writer sends reaches the file as CR LF: the line ends, and any LF inside a text.
std::string ReferenceWrite(const SurveyRecord& survey) {
    std::string sent = survey.question + "\r\n";
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot)
        sent += survey.answers[slot] + "\r\n" + PercentI(survey.percents[slot]) + "\r\n";
    sent += PercentI(survey.sizeX) + "\r\n" + PercentI(survey.sizeY) + "\r\n";
    std::string bytes;
    for (const char c : sent) bytes += c == '\n' ? "\r\n" : std::string(1, c);
    return bytes;
}

// Any record, LFs and all, is written as the reference says; a write or the flush that fails
// raises a disk-full error, and nothing is written after it.
void CheckWrite(const SurveyRecord& survey, std::size_t failAtWrite) {
    const auto expected = ReferenceWrite(survey);
    MemoryOutput out;
    WriteSurveyFile(out, survey);
    Check(out.flushed, "the writer flushes");
    Check(out.bytes == expected, "the writer writes each value and CR CR LF, an LF as CR LF");

    const int writes = out.writes;
    MemoryOutput failing;
    failing.failAtWrite = static_cast<int>(failAtWrite % static_cast<std::size_t>(writes + 1));
    failing.failFlush = failing.failAtWrite == writes;
    bool raised = false;
    try {
        WriteSurveyFile(failing, survey);
    } catch (const FileError& error) {
        raised = error.kind() == FileError::Kind::DiskFull;
    }
    Check(raised, "a failed write or flush raises a disk-full error");
    Check(failing.writes == std::min(failing.failAtWrite + 1, writes), "nothing is written after a failed write");
    Check(expected.compare(0, failing.bytes.size(), failing.bytes) == 0, "what was written before it stays");
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const auto lines = ReferenceLines(bytes);
    SurveyRecord expected;
    for (std::size_t line = 0; line < kLines; ++line) SetLine(expected, line, lines[line]);

    // In one read, and in small pieces so that line ends and a 0x1A fall across reads.
    const std::size_t smallPiece = 1 + size % 7;
    CheckRead(bytes, expected, size + 1);
    CheckRead(bytes, expected, smallPiece);

    // Failing right where the end of the file would be reported, and somewhere inside.
    CheckFailingRead(bytes, lines, size, smallPiece);
    if (size > 0) CheckFailingRead(bytes, lines, size * data[0] / 256, smallPiece);

    // What the reader gives holds no CR, LF, NUL or 0x1A in its texts: exactly the records that
    // must come back from writing and reading unchanged.
    MemoryOutput out;
    WriteSurveyFile(out, expected);
    CheckRead(out.bytes, expected, smallPiece);
    CheckWrite(expected, size);

    // The same bytes taken as a record of length-prefixed texts, which may hold any byte.
    ByteSource source(data, size);
    CheckWrite(SurveyFrom(source), size / 3);
    return 0;
}
