#include "cli/commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "chart/description.h"
#include "chart/encoding.h"
#include "chart/image_map.h"
#include "chart/layout.h"
#include "chart/link_form.h"
#include "cli/pictures.h"
#include "cli/survey_check.h"
#include "cli/system.h"
#include "cli/terminal_text.h"
#include "core/chart_link.h"
#include "core/survey_record.h"
#include "core/website_code.h"
#include "signing/link_signature.h"
#include "storage/survey_file.h"

namespace pollvane::cli {
namespace {

constexpr std::string_view kProgram = "pollvane-cli";

// Messages name files and repeat arguments: what a terminal shows of them is made harmless.
void Complain(const std::string& message) {
    WriteStandardError(ShownName(Stream::Err, std::string(kProgram) + ": " + message) + "\n");
}

constexpr std::string_view kOutOfMemory = ": out of memory";

// A command-line value that cannot be used: reported once, and the command does nothing.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command that makes one thing (`made`, the file or key file it names) from its arguments: what
// stops it is reported once, and the exit code says it failed.
template <typename Command>
int Reporting(const std::string& made, Command command) {
    try {
        return command();
    } catch (const UsageError& error) {
        Complain(error.what());
    } catch (const SystemFailure& failure) {
        Complain(failure.what());
    } catch (const std::bad_alloc&) {
        Complain(made + std::string(kOutOfMemory));
    }
    return kExitErrors;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Leading zeros are no part of the value, as in the window's number fields.
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text.size() > 10) return std::nullopt;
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
    explicit ProgressLine(bool shown)
        : shown_(shown), utf8_(shown && ConsoleIsUtf8()), terminalWidth_(shown ? TerminalWidth(Stream::Err) : 0) {}
    ~ProgressLine() { Clear(); }

    void Show(std::size_t done, std::size_t total, const std::string& file) {
        if (!shown_) return;
        const std::string counter = "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
        std::string line = counter + ShownName(Stream::Err, file);
        auto columns = ColumnsOf(line, utf8_);
        // The line stays within one row, its last column left free (where some terminals wrap
        // at once): "\r" goes back to the start of the row, not of a wrapped line. A long name
        // keeps its end, the file's own name.
        if (terminalWidth_ > 0 && columns > terminalWidth_ - 1) {
            const std::size_t room = terminalWidth_ - 1;
            constexpr std::string_view cut = "...";
            const std::string_view name = std::string_view(line).substr(counter.size());
            if (room > counter.size() + cut.size())
                line = counter + std::string(cut) +
                       std::string(TailInColumns(name, room - counter.size() - cut.size(), utf8_));
            else
                line = counter.substr(0, room);
            columns = ColumnsOf(line, utf8_);
        }
        WriteStandardError("\r" + line + std::string(columns_ > columns ? columns_ - columns : 0, ' '));
        columns_ = columns;
    }
    void Clear() {
        if (!shown_ || columns_ == 0) return;
        WriteStandardError("\r" + std::string(columns_, ' ') + "\r");
        columns_ = 0;
    }

private:
    bool shown_;
    bool utf8_;
    std::size_t terminalWidth_;
    std::size_t columns_ = 0;  // of the line last shown
};

// The complaint about an -o or --out-dir that names nothing; "" when neither does.
std::string EmptyOutputName(const PictureArguments& arguments) {
    if (arguments.output && arguments.output->empty()) return "-o: the file name is empty";
    if (arguments.outputDir && arguments.outputDir->empty()) return "--out-dir: the folder name is empty";
    return {};
}

// "svg" for a name ending in .svg, "json" (the image map) for .json, in any case; otherwise "png".
std::string FormatOfName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "png";
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "svg" || extension == "json" ? extension : "png";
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
    std::uint64_t SkipHole() override {
        const auto skipped = file_.SkipHole();
        // To the scan, a run of zero bytes is as one: one stands for the hole.
        constexpr char kZero = '\0';
        if (skipped > 0) scan_.Feed(&kZero, 1);
        return skipped;
    }

    void ReadToEnd() {
        std::string rest(64 * 1024, '\0');
        while (!scan_.Ended()) {
            SkipHole();
            const auto got = Read(rest.data(), rest.size());
            if (!got) throw FileError(FileError::Kind::Generic, file_.Path());
            if (*got == 0) return;
        }
    }

private:
    InputFile& file_;
    SurveyFileScan& scan_;
};

bool Before(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.file < b.file;
}

// The surveys of a run that are regular files, so that no picture replaces one of them. Sorted:
// a batch may have many.
std::vector<FileIdentity> InputIdentities(const std::vector<std::string>& files) {
    std::vector<FileIdentity> identities;
    for (const auto& path : files) {
        const auto identity = path == kStandardStream ? IdentifyStream(Stream::In) : IdentifyFile(path);
        if (identity) identities.push_back(*identity);
    }
    std::sort(identities.begin(), identities.end(), Before);
    return identities;
}

bool IsOneOf(const std::optional<FileIdentity>& identity, const std::vector<FileIdentity>& identities) {
    return identity && std::binary_search(identities.begin(), identities.end(), *identity, Before);
}

// The picture itself as a data: URI, for a page that needs no chart server.
std::string EmbeddedPicture(const SurveyRecord& survey, const std::string& format) {
    const auto bytes = PictureBytes(chart::DescribeSurvey(survey), format);
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string uri = format == "svg" ? "data:image/svg+xml;base64," : "data:image/png;base64,";
    uri.reserve(uri.size() + (bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&bytes](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        uri += kDigits[group >> 18 & 63];
        uri += kDigits[group >> 12 & 63];
        uri += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
        uri += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return uri;
}

// A name that a page can hold unquoted and unescaped, as a map's name and in "#NAME".
bool IsMapName(std::string_view name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':';
    };
    return !name.empty() && name.size() <= 256 && std::all_of(name.begin(), name.end(), allowed);
}

// UTF-8 `text` as an attribute's value in the html command's line, whose bytes are Windows-1252
// until the console gets them: markup characters escaped, and a character that Windows-1252 lacks
// as a character reference, which every page's encoding reads alike.
void AppendAttributeText(std::string& out, std::string_view text) {
    chart::ForEachCharacter(text, [&out](std::size_t, std::size_t, char32_t character) {
        switch (character) {
            case '&': out += "&amp;"; return;
            case '<': out += "&lt;"; return;
            case '>': out += "&gt;"; return;
            case '"': out += "&quot;"; return;
            default: break;
        }
        const int byte = chart::Cp1252ByteOf(character);
        if (byte >= 0) out += static_cast<char>(byte);
        else out += "&#" + std::to_string(static_cast<std::uint32_t>(character)) + ";";
    });
}

// The img element with usemap, and its map: an area over each slice and each label, which tells
// the slice's label and share as tooltip (title) and to screen readers (alt). An area that is
// no link is not read, so each links to the map itself.
std::string WithImageMap(const std::string& img, const SurveyRecord& survey, const std::string& name) {
    const auto chart = chart::DescribeSurvey(survey);
    const auto scene = LayOutPicture(chart);
    const auto shapes = chart::MapShapes(scene);
    constexpr std::string_view kEnd = " />";
    std::string line = img.substr(0, img.size() - kEnd.size()) + " usemap=\"#" + name + "\"" + std::string(kEnd);
    line += "<map name=\"" + name + "\" id=\"" + name + "\">";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& area = scene.areas[i];
        if (area.kind != chart::MapArea::Kind::Slice && area.kind != chart::MapArea::Kind::Label) continue;
        std::string coords;
        for (const int c : shapes[i].coords) coords += (coords.empty() ? "" : ",") + std::to_string(c);
        std::string text;
        AppendAttributeText(text, chart::AreaText(chart, area));
        line += std::string("<area shape=\"") + (shapes[i].type == chart::MapShape::Type::Poly ? "poly" : "rect") +
                "\" coords=\"" + coords + "\" href=\"#" + name + "\" title=\"" + text + "\" alt=\"" + text + "\" />";
    }
    return line + "</map>";
}

// One chart link drawn: its problems, the link form's own words, or its picture's bytes, and
// the decorations it is drawn without.
struct LinkPicture {
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    std::string bytes;
    std::string format;
};

LinkPicture DrawLink(std::string_view link, const std::optional<std::string>& format) {
    // A bare query ("chs=...&...") is taken as it is: its first "=" or "&" comes before any "?",
    // which a title may hold.
    const bool bare = link.find('?') > link.find_first_of("=&");
    const auto query = bare ? link : chart::QueryOfLink(link);
    const auto parsed = chart::ParseChartQuery(query);
    LinkPicture picture;
    for (const auto& problem : parsed.problems) picture.problems.push_back(problem.Line());
    for (const auto& warning : parsed.warnings) picture.warnings.push_back(warning.Line());
    if (!picture.problems.empty() || parsed.format == chart::OutputFormat::Validate) return picture;
    picture.format = format.value_or(parsed.format == chart::OutputFormat::Svg    ? "svg"
                                     : parsed.format == chart::OutputFormat::Json ? "json"
                                                                                  : "png");
    picture.bytes = PictureBytes(parsed.chart, picture.format);
    return picture;
}

// Splits what `file` holds into lines (LF or CR LF) and hands each to `use` as it comes, so a
// long list needs no more memory than its longest line.
void ForEachLine(InputFile& file, const std::function<void(std::string_view)>& use) {
    std::string pending, buffer(64 * 1024, '\0');
    for (;;) {
        const auto got = file.Read(buffer.data(), buffer.size());
        if (!got) throw FileError(FileError::Kind::Generic, file.Path());
        if (*got == 0) break;
        pending.append(buffer, 0, *got);
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            auto line = std::string_view(pending).substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            use(line);
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) use(pending);
}

// picture --link and --links: chart links instead of survey files.
int RunLinkPictures(const PictureArguments& arguments) {
    const bool toStandardOutput = arguments.output == std::string(kStandardStream);
    if (!arguments.files.empty() || (arguments.link && arguments.links) || (arguments.links && arguments.output) ||
        (arguments.link && arguments.outputDir) || arguments.size) {
        Complain("--link draws one link (-o names its file), --links FILE one a line (into --out-dir); "
                 "neither takes survey files or --size");
        return kExitErrors;
    }
    if (const auto empty = EmptyOutputName(arguments); !empty.empty()) {
        Complain(empty);
        return kExitErrors;
    }
    auto format = arguments.format;
    if (!format && arguments.output) format = FormatOfName(*arguments.output);
    // The list of links is an input too: no picture may replace it.
    const auto inputs = arguments.links ? InputIdentities({*arguments.links}) : std::vector<FileIdentity>{};
    if (toStandardOutput && format.value_or("png") == "png" && IsTerminal(Stream::Out)) {
        Complain("-o -: standard output is a terminal, which cannot show a PNG picture");
        return kExitErrors;
    }
    ProgressLine progress(arguments.links && IsTerminal(Stream::Err));
    const auto complain = [&progress](const std::string& message) {
        progress.Clear();
        Complain(message);
    };
    // `target` gets the picture's extension when it has none of its own to keep.
    const auto draw = [&](std::string_view link, const std::string& where, std::string target, bool named) {
        try {
            const auto picture = DrawLink(link, format);
            for (const auto& problem : picture.problems) complain(where + ": " + problem);
            // A decoration passed over is said, as the server's headers say it, but the picture
            // is drawn and the command succeeds.
            for (const auto& warning : picture.warnings) complain(where + ": " + warning);
            if (!picture.problems.empty()) return false;
            if (picture.bytes.empty()) return true;  // chof=validate, and no problem found
            if (!named) target += "." + picture.format;
            if (IsOneOf(toStandardOutput ? IdentifyStream(Stream::Out) : IdentifyFile(target), inputs)) {
                complain((toStandardOutput ? std::string("standard output") : target) +
                         ": the picture would overwrite the list of links");
                return false;
            }
            if (toStandardOutput) WriteStandardOutput(picture.bytes);
            else ReplaceFile(target, picture.bytes);
            return true;
        } catch (const SystemFailure& failure) {
            complain(failure.what());
        } catch (const std::bad_alloc&) {
            complain(where + std::string(kOutOfMemory));
        } catch (const std::exception& error) {
            complain(where + ": " + error.what());
        }
        return false;
    };
    if (arguments.link)
        return draw(*arguments.link, "--link", arguments.output.value_or("chart"), arguments.output.has_value()) ? kExitOk : kExitErrors;

    // One picture a line that holds a link, numbered in their order; blank lines are passed over.
    const std::string folder = arguments.outputDir.value_or(".");
    int exitCode = kExitOk;
    std::size_t line = 0, drawn = 0;
    try {
        UseInputFile(*arguments.links, [&](InputFile& file) {
            ForEachLine(file, [&](std::string_view link) {
                ++line;
                if (link.find_first_not_of(" \t") == std::string_view::npos) return;
                const auto name = "chart-" + std::to_string(++drawn);
                progress.Show(drawn, drawn, name);
                if (!draw(link, *arguments.links + ":" + std::to_string(line), folder + "/" + name, false)) exitCode = kExitErrors;
            });
        });
    } catch (const SystemFailure& failure) {
        complain(failure.what());
        return kExitErrors;
    }
    return exitCode;
}

}  // namespace

int RunNew(const NewArguments& arguments) {
    return Reporting(arguments.output, [&arguments] {
        if (arguments.output.empty()) throw UsageError("-o: the file name is empty");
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
    });
}

namespace {

// The secret of `account` in the key file at `path`. Throws UsageError, SystemFailure.
std::string SecretOf(const std::string& path, const std::string& account) {
    try {
        const auto keys = ReadSigningKeys(path);
        if (const auto* secret = keys.SecretOf(account)) return *secret;
    } catch (const signing::KeyFileError& error) {
        throw UsageError(error.what());
    }
    throw UsageError(path + ": holds no key for the account " + account);
}

}  // namespace

int RunPrint(Composed what, const PrintArguments& arguments) {
    // The lines go out in blocks: a write per file would cost as much as reading the file. The
    // block goes out before a complaint too, so that the two streams keep their order.
    constexpr std::size_t kBlockSize = 64 * 1024;
    std::string block;
    const auto writeBlock = [&block] {
        if (!block.empty()) WriteStandardOutput(block);
        block.clear();
    };
    if (arguments.map && !IsMapName(*arguments.map)) {
        Complain("--map " + *arguments.map + ": the map's name takes letters, digits, '-', '_', '.' and ':' only");
        return kExitErrors;
    }
    std::optional<std::string> secret;
    try {
        if (arguments.signingKeys) secret = SecretOf(*arguments.signingKeys, arguments.account.value_or(""));
    } catch (const UsageError& error) {
        Complain(error.what());
        return kExitErrors;
    } catch (const SystemFailure& failure) {
        Complain(failure.what());
        return kExitErrors;
    }
    int exitCode = kExitOk;
    try {
        for (std::size_t i = 0; i < arguments.files.size(); ++i) {
            const auto& path = arguments.files[i];
            std::string failure;
            try {
                const auto survey = ReadSurvey(path);
                auto line = arguments.embed ? EmbeddedPicture(survey, *arguments.embed)
                                            : BuildChartLink(survey, arguments.baseUrl.value_or(std::string(ChartServiceBaseUrl)));
                if (secret) {
                    // Signed as a browser sends it: texts in UTF-8 (Windows-1252 with --raw),
                    // percent-encoded, so the printed link is the one the server checks.
                    std::string sent;
                    if (arguments.raw) sent = line;
                    else chart::AppendUtf8FromCp1252(sent, line);
                    line = signing::SignLink(sent, *arguments.account, *secret);
                }
                if (what == Composed::Html) line = BuildWebsiteCode(line);
                // The maps of several surveys go onto one page: each takes a name of its own.
                if (what == Composed::Html && arguments.map)
                    line = WithImageMap(line, survey,
                                        arguments.files.size() > 1 ? *arguments.map + "-" + std::to_string(i + 1) : *arguments.map);
                if (!arguments.raw) line = ToConsoleText(line);
                line += '\n';
                block += line;
            } catch (const SystemFailure& error) {
                failure = error.what();
            } catch (const std::bad_alloc&) {
                failure = path + std::string(kOutOfMemory);
            } catch (const std::exception& error) {
                // An embedded picture that cannot be drawn: its size, or the painter's failure.
                failure = path + ": " + error.what();
            }
            if (!failure.empty()) {
                writeBlock();
                Complain(failure);
                exitCode = kExitErrors;
                continue;
            }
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
    if (arguments.link || arguments.links) return RunLinkPictures(arguments);
    if (arguments.files.empty()) {
        // The hint is a line of its own: inside a complaint, a line break is a control character
        // and would show on a terminal as U+FFFD.
        Complain("picture needs survey files, --link URL or --links FILE");
        WriteStandardError("Run pollvane-cli picture --help for more.\n");
        return kExitErrors;
    }
    const bool toStandardOutput = arguments.output == std::string(kStandardStream);
    std::string format = arguments.format.value_or("");
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    try {
        if (const auto empty = EmptyOutputName(arguments); !empty.empty()) throw UsageError(empty);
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
    const auto inputs = InputIdentities(arguments.files);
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
        // Compared as files, not names: a link or another spelling names the same survey.
        if (IsOneOf(toStandardOutput ? IdentifyStream(Stream::Out) : IdentifyFile(target), inputs)) {
            fail((toStandardOutput ? std::string("standard output") : target) +
                 ": the picture would overwrite a survey file of this run");
            continue;
        }
        try {
            auto survey = ReadSurvey(path);
            if (size) std::tie(survey.sizeX, survey.sizeY) = *size;
            if (!chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY)) {
                fail(path + ": " + std::string(chart::kPictureSizeMessage));
                continue;
            }
            const auto bytes = PictureBytes(chart::DescribeSurvey(survey), format);
            if (toStandardOutput)
                WriteStandardOutput(bytes);
            else
                ReplaceFile(target, bytes);
        } catch (const SystemFailure& failure) {
            fail(failure.what());
        } catch (const std::bad_alloc&) {
            fail(path + std::string(kOutOfMemory));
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
        std::string report;
        try {
            SurveyRecord survey;
            SurveyFileScan scan;
            UseInputFile(path, [&](InputFile& file) {
                ObservedInput observed(file, scan);
                ReadSurveyFile(observed, survey);
                observed.ReadToEnd();
            });
            const auto shownPath = ShownName(Stream::Out, path);
            for (const auto& finding : AssessSurveyFile(scan, survey)) {
                report += shownPath;
                if (finding.line > 0) report += ":" + std::to_string(finding.line);
                report += finding.error ? ": error: " : ": warning: ";
                report += ToConsoleText(finding.text) + "\n";
                exitCode = std::max(exitCode, finding.error ? int{kExitErrors} : int{kExitWarnings});
            }
        } catch (const SystemFailure& failure) {
            Complain(failure.what());
            exitCode = kExitErrors;
            continue;
        } catch (const std::bad_alloc&) {
            Complain(path + std::string(kOutOfMemory));
            exitCode = kExitErrors;
            continue;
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

int RunSign(const SignArguments& arguments) {
    return Reporting(arguments.signingKeys, [&arguments] {
        const std::string secret = SecretOf(arguments.signingKeys, arguments.account);
        WriteStandardOutput(signing::SignLink(arguments.link, arguments.account, secret) + "\n");
        return kExitOk;
    });
}

}  // namespace pollvane::cli
