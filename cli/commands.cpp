#include "cli/commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "chart/layout.h"
#include "chart/png.h"
#include "chart/svg.h"
#include "cli/survey_check.h"
#include "cli/system.h"
#include "core/chart_link.h"
#include "core/survey_record.h"
#include "core/website_code.h"
#include "storage/survey_file.h"

namespace pollvane::cli {
namespace {

constexpr std::string_view kProgram = "pollvane-cli";

void Complain(const std::string& message) { WriteStandardError(std::string(kProgram) + ": " + message + "\n"); }

// A command-line value that cannot be used: reported once, and the command does nothing.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// "WxH" as a picture size the chart allows.
std::pair<std::int32_t, std::int32_t> ParseSize(const std::string& text) {
    const auto x = text.find_first_of("xX");
    const auto digitsOnly = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (x == std::string::npos || !digitsOnly(std::string_view(text).substr(0, x)) ||
        !digitsOnly(std::string_view(text).substr(x + 1)))
        throw UsageError("--size " + text + ": expected WIDTHxHEIGHT, for example 600x200");
    // Any number too long for 32 bits is far out of range anyway.
    const auto width = ParseInt32(text.substr(0, x)).value_or(std::numeric_limits<std::int32_t>::max());
    const auto height = ParseInt32(text.substr(x + 1)).value_or(std::numeric_limits<std::int32_t>::max());
    if (!chart::IsPictureSizeAllowed(width, height)) throw UsageError(std::string(chart::kPictureSizeMessage));
    return {width, height};
}

// An argument as survey text: Windows-1252, and nothing that would break the file's lines.
std::string SurveyText(const std::string& option, const std::string& text, bool raw) {
    const auto converted = raw ? std::optional<std::string>(text) : FromConsoleText(text);
    if (!converted) throw UsageError(option + ": the text has a character that Windows-1252 cannot hold");
    if (converted->find_first_of("\r\n\x1a") != std::string::npos)
        throw UsageError(option + ": a line break or Ctrl-Z would split the survey file's lines");
    return *converted;
}

SurveyRecord ReadSurvey(const std::string& path) {
    SurveyRecord survey;
    UseInputFile(path, [&survey](InputFile& file) { ReadSurveyFile(file, survey); });
    return survey;
}

// Standard error's last line, redrawn in place while a batch runs on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(bool shown) : shown_(shown) {}
    ~ProgressLine() { Clear(); }

    void Show(std::size_t done, std::size_t total, const std::string& file) {
        if (!shown_) return;
        std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + file;
        // A file name is not trusted to leave the terminal alone.
        std::replace_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
        const auto width = line.size();
        line.resize(std::max(width, width_), ' ');
        WriteStandardError("\r" + line);
        width_ = width;
    }
    void Clear() {
        if (!shown_ || width_ == 0) return;
        WriteStandardError("\r" + std::string(width_, ' ') + "\r");
        width_ = 0;
    }

private:
    bool shown_;
    std::size_t width_ = 0;
};

// "svg" for a name ending in .svg (in any case), otherwise "png".
std::string FormatOfName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return "png";
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "svg" ? "svg" : "png";
}

// `path` with its extension (of the last path component) replaced by `extension`.
std::string WithExtension(const std::string& path, const std::string& extension) {
    const auto slash = path.rfind('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    // A leading dot names a hidden file; it is no extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? path.substr(0, dot) : path) + "." + extension;
}

std::string FileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the picture of the survey at `path` goes: -o, else into --out-dir, else beside it; ""
// when it has no place (a survey from standard input without -o).
std::string PictureTarget(const PictureArguments& arguments, const std::string& path, const std::string& format) {
    if (arguments.output) return *arguments.output;
    if (path == kStandardStream) return {};
    if (arguments.outputDir) return *arguments.outputDir + "/" + WithExtension(FileName(path), format);
    return WithExtension(path, format);
}

// Shows the scan every byte the reader gets, and then the rest that the reader leaves.
class ObservedInput : public InputFile {
public:
    ObservedInput(InputFile& file, SurveyFileScan& scan) : file_(file), scan_(scan) {}

    const std::string& Path() const override { return file_.Path(); }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        const auto got = file_.Read(buffer, size);
        if (got) scan_.Feed(buffer, *got);
        return got;
    }
    std::uint64_t RemainingHint() const override { return file_.RemainingHint(); }

    void ReadToEnd() {
        std::string rest(64 * 1024, '\0');
        while (!scan_.Ended()) {
            const auto got = Read(rest.data(), rest.size());
            if (!got) throw FileError(FileError::Kind::Generic, file_.Path());
            if (*got == 0) return;
        }
    }

private:
    InputFile& file_;
    SurveyFileScan& scan_;
};

}  // namespace

int RunNew(const NewArguments& arguments) {
    try {
        SurveyRecord survey;
        if (arguments.question) survey.question = SurveyText("--question", *arguments.question, arguments.raw);
        if (arguments.answers.size() > survey.answers.size())
            throw UsageError("--answer: a survey has at most 5 answers");
        if (!arguments.answers.empty()) {
            for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
                survey.answers[slot].clear();
                survey.percents[slot] = 0;
                if (slot >= arguments.answers.size() || arguments.answers[slot] == "=") continue;
                const auto& answer = arguments.answers[slot];
                const auto equals = answer.rfind('=');
                const auto percent =
                    equals == std::string::npos ? std::nullopt : ParseInt32(std::string_view(answer).substr(equals + 1));
                if (!percent) throw UsageError("--answer " + answer + ": expected TEXT=PERCENT, for example Yes=60");
                survey.answers[slot] = SurveyText("--answer", answer.substr(0, equals), arguments.raw);
                survey.percents[slot] = *percent;
            }
        }
        if (arguments.size) std::tie(survey.sizeX, survey.sizeY) = ParseSize(*arguments.size);
        UseOutputFile(arguments.output, [&survey](OutputFile& file) { WriteSurveyFile(file, survey); });
        return kExitOk;
    } catch (const UsageError& error) {
        Complain(error.what());
    } catch (const SystemFailure& failure) {
        Complain(failure.what());
    }
    return kExitErrors;
}

int RunPrint(Composed what, const PrintArguments& arguments) {
    // The lines go out in blocks: a write per file would cost as much as reading the file. The
    // block goes out before a complaint too, so that the two streams keep their order.
    constexpr std::size_t kBlockSize = 64 * 1024;
    std::string block;
    const auto writeBlock = [&block] {
        if (!block.empty()) WriteStandardOutput(block);
        block.clear();
    };
    int exitCode = kExitOk;
    try {
        for (const auto& path : arguments.files) {
            std::string line;
            try {
                const auto survey = ReadSurvey(path);
                line = BuildChartLink(survey);
                if (what == Composed::Html) line = BuildWebsiteCode(line);
            } catch (const SystemFailure& failure) {
                writeBlock();
                Complain(failure.what());
                exitCode = kExitErrors;
                continue;
            }
            block += arguments.raw ? line : ToConsoleText(line);
            block += '\n';
            if (block.size() >= kBlockSize) writeBlock();
        }
        writeBlock();
    } catch (const SystemFailure& failure) {
        // Standard output failed: nothing more can be shown.
        Complain(failure.what());
        return kExitErrors;
    }
    return exitCode;
}

int RunPicture(const PictureArguments& arguments) {
    const bool toStandardOutput = arguments.output == std::string(kStandardStream);
    std::string format = arguments.format.value_or("");
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    try {
        if (arguments.output && arguments.files.size() > 1)
            throw UsageError("-o names one picture: use --out-dir for several files");
        if (format.empty()) format = FormatOfName(arguments.output.value_or(""));
        if (toStandardOutput && format == "png" && IsTerminal(Stream::Out))
            throw UsageError("-o -: standard output is a terminal, which cannot show a PNG picture");
        if (arguments.size) size = ParseSize(*arguments.size);
    } catch (const UsageError& error) {
        Complain(error.what());
        return kExitErrors;
    }

    int exitCode = kExitOk;
    ProgressLine progress(arguments.files.size() > 1 && IsTerminal(Stream::Err));
    for (std::size_t i = 0; i < arguments.files.size(); ++i) {
        const auto& path = arguments.files[i];
        progress.Show(i + 1, arguments.files.size(), path);
        const auto fail = [&](const std::string& message) {
            progress.Clear();
            Complain(message);
            exitCode = kExitErrors;
        };
        const auto target = PictureTarget(arguments, path, format);
        if (target.empty()) {
            fail(path + ": a survey read from standard input needs -o for its picture");
            continue;
        }
        try {
            auto survey = ReadSurvey(path);
            if (size) std::tie(survey.sizeX, survey.sizeY) = *size;
            if (!chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY)) {
                fail(path + ": " + std::string(chart::kPictureSizeMessage));
                continue;
            }
            const auto scene = chart::LayOutChart(survey);
            const auto bytes = format == "svg" ? chart::WriteSvg(scene) : chart::RenderPng(scene);
            if (toStandardOutput)
                WriteStandardOutput(bytes);
            else
                ReplaceFile(target, bytes);
        } catch (const SystemFailure& failure) {
            fail(failure.what());
        } catch (const std::exception& error) {
            // The painter's failure, out of memory included: this picture is lost, not the others.
            fail(path + ": " + error.what());
        }
    }
    return exitCode;
}

int RunCheck(const std::vector<std::string>& files) {
    int exitCode = kExitOk;
    for (const auto& path : files) {
        SurveyRecord survey;
        SurveyFileScan scan;
        try {
            UseInputFile(path, [&](InputFile& file) {
                ObservedInput observed(file, scan);
                ReadSurveyFile(observed, survey);
                observed.ReadToEnd();
            });
        } catch (const SystemFailure& failure) {
            Complain(failure.what());
            exitCode = kExitErrors;
            continue;
        }
        std::string report;
        for (const auto& finding : AssessSurveyFile(scan, survey)) {
            report += path;
            if (finding.line > 0) report += ":" + std::to_string(finding.line);
            report += finding.error ? ": error: " : ": warning: ";
            report += ToConsoleText(finding.text) + "\n";
            exitCode = std::max(exitCode, finding.error ? int{kExitErrors} : int{kExitWarnings});
        }
        try {
            WriteStandardOutput(report);
        } catch (const SystemFailure& failure) {
            Complain(failure.what());
            return kExitErrors;
        }
    }
    return exitCode;
}

}  // namespace pollvane::cli
