// The built pollvane-cli, run as a process on real files in a folder of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "chart/cairo_painter.h"
#include "chart/description.h"
#include "chart/encoding.h"
#include "chart/image_map.h"
#include "chart/layout.h"
#include "chart/png.h"
#include "chart/svg.h"
#include "chart/text/cairo_glyphs.h"
#include "chart/text/harfbuzz_shaper.h"
#include "chart/image_map_reader.h"
#include "chart/link_form.h"
#include "core/chart_link.h"
#include "core/website_code.h"
#include "storage/posix_file.h"
#include "storage/survey_file.h"
#include "version.h"

extern char** environ;

// How the environment names the library preloaded into pollvane-cli (the arm64 tree's pollvane-cli
// gets it through qemu).
#ifndef POLLVANE_PRELOAD_VARIABLE
#define POLLVANE_PRELOAD_VARIABLE "LD_PRELOAD"
#endif

namespace pollvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) { ASSERT_TRUE(WriteRawFile(path, bytes)) << path; }

std::string SurveyBytes(const SurveyRecord& survey) {
    struct Memory : OutputFile {
        std::string bytes, path = "memory";
        const std::string& Path() const override { return path; }
        bool Write(const char* data, std::size_t size) override { return bytes.append(data, size), true; }
        bool Flush() override { return true; }
    } memory;
    WriteSurveyFile(memory, survey);
    return memory.bytes;
}

SurveyRecord ReadBack(const std::string& path) {
    SurveyRecord survey;
    FdInputFile file(path);
    EXPECT_TRUE(file.IsOpen()) << path;
    if (file.IsOpen()) ReadSurveyFile(file, survey);
    return survey;
}

std::string Utf8(const std::string& cp1252) {
    std::string utf8;
    chart::AppendUtf8FromCp1252(utf8, cp1252);
    return utf8;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "pollvane-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    std::string Survey(const std::string& name, const SurveyRecord& survey = {}) const {
        const auto path = In(name);
        WriteBytes(path, SurveyBytes(survey));
        return path;
    }

    // Runs `command`, standard output going to `stdoutPath` (a file of its own by default) and
    // standard error to a file; standard input comes from `stdinPath`.
    Outcome RunProgram(const std::vector<std::string>& command, std::string stdoutPath = {},
                       const std::string& stdinPath = "/dev/null") const {
        const auto errPath = In(".stderr");
        const bool ownStdout = stdoutPath.empty();
        if (ownStdout) stdoutPath = In(".stdout");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (ownStdout) outcome.out = FileBytes(stdoutPath);
        outcome.err = FileBytes(errPath);
        fs::remove(errPath);
        if (ownStdout) fs::remove(stdoutPath);
        return outcome;
    }

    Outcome Run(std::vector<std::string> arguments, const std::string& stdoutPath = {},
                const std::string& stdinPath = "/dev/null") const {
        arguments.insert(arguments.begin(), POLLVANE_CLI);
        return RunProgram(arguments, stdoutPath, stdinPath);
    }

    // The names in the folder, our own standard streams left out.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder_;
};

// A picture file as expected: the same bytes, or under Wine, where GDI+ draws what cairo draws
// here, an SVG of the same bytes or a PNG of the same size (the pixels are compared by the
// Windows tree's picture_agreement test).
::testing::AssertionResult SamePicture(const std::string& got, const std::string& expected) {
#ifdef POLLVANE_CLI_UNDER_WINE
    const std::string signature = "\x89PNG\r\n\x1a\n";
    if (expected.rfind(signature, 0) == 0) {
        if (got.rfind(signature, 0) == 0 && got.substr(12, 12) == expected.substr(12, 12))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not a PNG of the expected size (" << got.size() << " bytes)";
    }
#endif
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "other bytes (" << got.size() << " instead of " << expected.size() << ")";
}

// The picture file pollvane-cli draws of `survey`: on Linux its texts shaped with the fixed font
// list, as the server draws them; pollvane-cli.exe measures with the width table, as the window.
std::string Drawn(const SurveyRecord& survey, const std::string& format) {
#ifdef POLLVANE_CLI_UNDER_WINE
    const auto scene = chart::LayOutChart(survey);
    return format == "svg" ? chart::WriteSvg(scene) : chart::RenderPng(scene);
#else
    static const chart::text::HarfBuzzShaper shaper;
    static const chart::text::CairoGlyphs glyphs(shaper);
    const auto scene = chart::LayOutChart(chart::DescribeSurvey(survey), shaper);
    return format == "svg" ? chart::WriteSvg(scene) : chart::RenderPng(scene, glyphs);
#endif
}

// The scene pollvane-cli lays out for `chart`, for its image map: shaped as Drawn's pictures are.
chart::Scene LaidOut(const chart::ChartDescription& chart) {
#ifdef POLLVANE_CLI_UNDER_WINE
    return chart::LayOutChart(chart);
#else
    static const chart::text::HarfBuzzShaper shaper;
    return chart::LayOutChart(chart, shaper);
#endif
}

std::string Complaint(const std::string& path, const std::string& reason) {
    return "pollvane-cli: " + path + ": " + reason + "\n";
}

// Runs a shell script with pollvane-cli as $1 and `arguments` as $2 and on.
std::vector<std::string> Script(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/bin/sh", "-c", script, "sh", POLLVANE_CLI};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The columns UTF-8 text takes on a terminal, for the texts of these tests: CJK ideographs two.
std::size_t TerminalColumns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        columns += byte >= 0xE3 && byte <= 0xE9 ? 2 : 1;
    }
    return columns;
}

// --- new ---

TEST_F(Cli, NewWritesTheDefaultSurveyWithTheProgramsWriter) {
    const auto outcome = Run({"new", "-o", In("s.txt")});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(FileBytes(In("s.txt")), SurveyBytes(SurveyRecord{}));

    const auto toStdout = Run({"new", "-o", "-"});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.out, SurveyBytes(SurveyRecord{}));
}

TEST_F(Cli, NewTakesQuestionAnswersInSlotOrderAndSize) {
    const auto outcome = Run({"new", "-o", In("s.txt"), "--question", "Wählen Sie? 5€", "--answer", "Ja=60",
                              "--answer", "=", "--answer", "a=b=40", "--answer", "=-3", "--size", "300x100"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const auto survey = ReadBack(In("s.txt"));
    EXPECT_EQ(survey.question, "W\xE4hlen Sie? 5\x80");  // stored as Windows-1252
    EXPECT_EQ(survey.answers, (std::array<std::string, 5>{"Ja", "", "a=b", "", ""}));
    EXPECT_EQ(survey.percents, (std::array<std::int32_t, 5>{60, 0, 40, -3, 0}));
    EXPECT_EQ(survey.sizeX, 300);
    EXPECT_EQ(survey.sizeY, 100);

#ifndef POLLVANE_CLI_UNDER_WINE  // a byte that is no character cannot reach a Windows command line
    ASSERT_EQ(Run({"new", "--raw", "-o", In("raw.txt"), "--question", "\xE4"}).exitCode, 0);
    EXPECT_EQ(ReadBack(In("raw.txt")).question, "\xE4");
#endif
}

TEST_F(Cli, NewRefusesValuesItCannotStoreAndWritesNothing) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } rows[] = {
        {{"--size", "15x200"}, "pollvane-cli: The chart size must be between 16 and 4000 pixels on each side.\n"},
        {{"--size", "600x4001"}, "pollvane-cli: The chart size must be between 16 and 4000 pixels on each side.\n"},
        {{"--size", "99999999999x200"}, "pollvane-cli: The chart size must be between 16 and 4000 pixels on each side.\n"},
        {{"--size", "600"}, "pollvane-cli: --size 600: expected WIDTHxHEIGHT, for example 600x200\n"},
        {{"--answer", "Yes"}, "pollvane-cli: --answer Yes: expected TEXT=PERCENT, for example Yes=60\n"},
        {{"--answer", "Yes=many"}, "pollvane-cli: --answer Yes=many: expected TEXT=PERCENT, for example Yes=60\n"},
        {{"--answer", "a=1", "--answer", "b=1", "--answer", "c=1", "--answer", "d=1", "--answer", "e=1", "--answer", "f=1"},
         "pollvane-cli: --answer: a survey has at most 5 answers\n"},
        {{"--question", "two\nlines"}, "pollvane-cli: --question: a line break or Ctrl-Z would split the survey file's lines\n"},
        {{"--question", "\xF0\x9F\x98\x80"}, "pollvane-cli: --question: the text has a character that Windows-1252 cannot hold\n"},
    };
    for (const auto& row : rows) {
        auto arguments = row.arguments;
        arguments.insert(arguments.begin(), {"new", "-o", In("s.txt")});
        const auto outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << row.message;
        EXPECT_EQ(outcome.err, row.message);
        EXPECT_FALSE(fs::exists(In("s.txt"))) << row.message;
    }
}

// --- link and html ---

TEST_F(Cli, LinkAndHtmlPrintWhatTheWindowShowsOneLineAFile) {
    SurveyRecord special;
    special.question = "Gr\xFC\xDF & \"du\"?";
    special.answers[1].clear();
    const auto plain = Survey("plain.txt");
    const auto other = Survey("special.txt", special);
    // As the window shows them: read into a default survey, then composed.
    const std::vector<SurveyRecord> surveys = {SurveyRecord{}, special};

    std::string links, html, rawLinks;
    for (const auto& survey : surveys) {
        links += Utf8(BuildChartLink(survey)) + "\n";
        html += Utf8(BuildWebsiteCode(BuildChartLink(survey))) + "\n";
        rawLinks += BuildChartLink(survey) + "\n";
    }
    const auto link = Run({"link", plain, other});
    EXPECT_EQ(link.exitCode, 0) << link.err;
    EXPECT_EQ(link.out, links);
    EXPECT_NE(link.out.find("Gr\xC3\xBC\xC3\x9F"), std::string::npos);
    const auto web = Run({"html", plain, other});
    EXPECT_EQ(web.exitCode, 0) << web.err;
    EXPECT_EQ(web.out, html);
    EXPECT_EQ(Run({"link", "--raw", plain, other}).out, rawLinks);
    EXPECT_EQ(Run({"link", "-"}, {}, other).out, Utf8(BuildChartLink(special)) + "\n");
}

TEST_F(Cli, LinkShowsControlBytesOfASurveyAsReplacementCharacters) {
    SurveyRecord survey;
    survey.question = "\x1b]0;owned\x07?";
    const auto path = Survey("escape.txt", survey);
    const auto shown = Run({"link", path}).out;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_NE(shown.find("\xEF\xBF\xBD]0;owned\xEF\xBF\xBD?"), std::string::npos);
    EXPECT_NE(Run({"link", "--raw", path}).out.find(survey.question), std::string::npos);
}

// --- failing files ---

TEST_F(Cli, EveryCommandGoesOnPastAFileItCannotReadAndExitsWith2) {
    const auto good = Survey("good.txt");
    fs::create_directory(In("folder.txt"));
    // Reading /proc/self/mem from its start fails with EIO even for root: a file that opens but
    // cannot be read.
    fs::create_symlink("/proc/self/mem", In("unreadable.txt"));
    const std::vector<std::string> bad = {In("missing.txt"), In("folder.txt"), In("unreadable.txt")};
    const std::string complaints = Complaint(bad[0], "No such file or directory") + Complaint(bad[1], "Is a directory") +
                                   Complaint(bad[2], "Input/output error");
    for (const std::string command : {"link", "html", "check", "picture"}) {
        const auto outcome = Run({command, bad[0], bad[1], good, bad[2]});
        EXPECT_EQ(outcome.exitCode, 2) << command;
        EXPECT_EQ(outcome.err, complaints) << command;
        if (command == "link") {
            EXPECT_EQ(outcome.out, BuildChartLink(SurveyRecord{}) + "\n");
        }
    }
    EXPECT_TRUE(fs::exists(In("good.png")));
}

// The signature is an HMAC-SHA256 computed elsewhere (openssl dgst -sha256 -hmac) over the query
// as a browser sends it: the same on Linux (OpenSSL) and Windows (CNG).
TEST_F(Cli, SignGivesTheSameSignatureOnEveryBuild) {
    const auto keys = In("keys");
    WriteBytes(keys, "# test\nshop s3cr3t-key\r\nblog other\n");
    ::chmod(keys.c_str(), 0600);
    const auto outcome = Run({"sign", "http://h/chart?ichm=00&cht=p3&chd=t:60,40&chtt=A \"B\"&icac=old",
                              "--signing-keys", keys, "--account", "shop"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "http://h/chart?cht=p3&chd=t:60,40&chtt=A%20%22B%22&icac=shop"
                           "&ichm=4dc6c0558baa0a6e0c54e11e000099cbd4f39d028ae473df586152218b95e9e8\n");
    const auto unknown = Run({"sign", "http://h/chart?cht=p3", "--signing-keys", keys, "--account", "nobody"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, Complaint(keys, "holds no key for the account nobody"));
}

TEST_F(Cli, AFileWithoutReadPermissionIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads a file whatever its permissions; the unreadable "
                        "case above covers a failing read";
    const auto path = Survey("locked.txt");
    ::chmod(path.c_str(), 0);
    const auto outcome = Run({"link", path});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, Complaint(path, "Permission denied"));
}

TEST_F(Cli, AFullDiskIsReportedForEveryKindOfOutput) {
    const auto good = Survey("good.txt");
    fs::create_symlink("/dev/full", In("full.txt"));
    fs::create_symlink("/dev/full", In("full.png"));
    const auto survey = Run({"new", "-o", In("full.txt")});
    EXPECT_EQ(survey.exitCode, 2);
    EXPECT_EQ(survey.err, Complaint(In("full.txt"), "No space left on device"));
    const auto picture = Run({"picture", good, "-o", In("full.png")});
    EXPECT_EQ(picture.exitCode, 2);
    EXPECT_EQ(picture.err, Complaint(In("full.png"), "No space left on device"));
    EXPECT_TRUE(fs::is_symlink(In("full.png")));
    for (const std::string command : {"link", "html", "check"}) {
        // check prints nothing for a clean file: give it one with something to say.
        SurveyRecord uneven;
        uneven.percents[0] = 1;
        const auto outcome = Run({command, Survey("uneven.txt", uneven)}, "/dev/full");
        EXPECT_EQ(outcome.exitCode, 2) << command;
        EXPECT_EQ(outcome.err, "pollvane-cli: standard output: No space left on device\n") << command;
    }
}

// --- picture ---

TEST_F(Cli, PictureWritesBesideTheInputOrWhereToldInTheFormatAsked) {
    SurveyRecord small;
    small.sizeX = 120;
    small.sizeY = 80;
    const auto path = Survey("survey.v1.txt", small);
    const auto svg = Drawn(small, "svg");
    const auto png = Drawn(small, "png");
    fs::create_directory(In("out"));

    const struct {
        std::vector<std::string> arguments;
        std::string file;  // "": standard output
        std::string bytes;
    } rows[] = {
        {{}, "survey.v1.png", png},
        {{"--format", "svg"}, "survey.v1.svg", svg},
        {{"-o", In("chart.SVG")}, "chart.SVG", svg},
        {{"-o", In("chart.picture")}, "chart.picture", png},
#ifdef POLLVANE_CLI_UNDER_WINE  // one file with chart.SVG to Windows, where names ignore case
        {{"-o", In("chart.svg"), "--format", "png"}, "chart.SVG", png},
#else
        {{"-o", In("chart.svg"), "--format", "png"}, "chart.svg", png},
#endif
        {{"--out-dir", In("out")}, "out/survey.v1.png", png},
        {{"-o", "-", "--format", "svg"}, "", svg},
        {{"-o", "-"}, "", png},
    };
    for (const auto& row : rows) {
        auto arguments = row.arguments;
        arguments.insert(arguments.begin(), {"picture", path});
        const auto outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << row.file << outcome.err;
        EXPECT_TRUE(SamePicture(row.file.empty() ? outcome.out : FileBytes(In(row.file)), row.bytes)) << row.file;
    }
}

std::string Base64Decoded(std::string_view text);

TEST_F(Cli, PictureTakesTheRegionalFaceForHanText) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "pollvane-cli.exe keeps Windows-1252 pictures: it has no regional faces to choose";
#endif
    const auto path = Survey("s.txt");
    const struct {
        std::vector<std::string> region;
        int exitCode;
    } rows[] = {
        {{"--cjk-region", "sc"}, 0}, {{"--cjk-region", "tc"}, 0}, {{"--cjk-region", "hk"}, 0},
        {{"--cjk-region", "jp"}, 0}, {{"--cjk-region", "kr"}, 0}, {{"--cjk-region", "cn"}, 2},
        {{"--cjk-region", "JP"}, 2}, {{"--cjk-region", ""}, 2},   {{"--cjk-region"}, 2},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"picture", path, "-o", In("s.png")};
        arguments.insert(arguments.end(), row.region.begin(), row.region.end());
        fs::remove(In("s.png"));
        const auto outcome = Run(arguments);
        const auto shown = row.region.size() > 1 ? row.region[1] : "(none)";
        EXPECT_EQ(outcome.exitCode, row.exitCode) << shown << outcome.err;
        if (row.exitCode != 0) {
            EXPECT_FALSE(fs::exists(In("s.png"))) << shown;
            continue;
        }
        // No Han character in the default survey: the region changes nothing of its picture.
        EXPECT_EQ(outcome.err, "") << shown;
        EXPECT_TRUE(SamePicture(FileBytes(In("s.png")), Drawn(SurveyRecord{}, "png"))) << shown;
    }
    // html lays out only with --embed or --map, through the same picture path.
    EXPECT_EQ(Run({"html", "--cjk-region", "jp", path}).exitCode, 2);
    EXPECT_EQ(Run({"html", "--map", "m", "--cjk-region", "jp", path}).exitCode, 0);
    const auto embedded = Run({"html", "--embed", "png", "--cjk-region", "jp", path});
    EXPECT_EQ(embedded.exitCode, 0) << embedded.err;
    const std::string prefix = "<img src=\"data:image/png;base64,";
    ASSERT_EQ(embedded.out.rfind(prefix, 0), 0u) << embedded.out.substr(0, 80);
    const auto end = embedded.out.find('"', prefix.size());
    EXPECT_EQ(Base64Decoded(std::string_view(embedded.out).substr(prefix.size(), end - prefix.size())),
              Drawn(SurveyRecord{}, "png"));

    const auto help = Run({"picture", "--help"});
    EXPECT_NE(help.out.find("--cjk-region"), std::string::npos);
    EXPECT_NE(help.out.find("by default sc"), std::string::npos);
}

TEST_F(Cli, PictureSizeOptionReplacesTheSurveysAndIsChecked) {
    const auto path = Survey("s.txt");
    ASSERT_EQ(Run({"picture", path, "--size", "300x40", "-o", In("s.svg")}).exitCode, 0);
    SurveyRecord resized;
    resized.sizeX = 300;
    resized.sizeY = 40;
    EXPECT_EQ(FileBytes(In("s.svg")), Drawn(resized, "svg"));

    const auto refused = Run({"picture", path, "--size", "4001x40"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "pollvane-cli: The chart size must be between 16 and 4000 pixels on each side.\n");
}

TEST_F(Cli, AFailedPictureLeavesTheOlderOneAndNoTemporaryFile) {
    SurveyRecord tooWide;
    tooWide.sizeX = 4001;
    const auto wide = Survey("wide.txt", tooWide);
    const auto good = Survey("good.txt");
    WriteBytes(In("wide.png"), "older picture");
    WriteBytes(In("good.png"), "older picture");

    const auto refused = Run({"picture", wide});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, Complaint(wide, "The chart size must be between 16 and 4000 pixels on each side."));
    EXPECT_EQ(FileBytes(In("wide.png")), "older picture");

    // A file size limit of 1 KiB makes the write of the new picture fail halfway.
    const auto limited = RunProgram({"/bin/sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$@\"", "sh", POLLVANE_CLI,
                                     "picture", good});
    EXPECT_EQ(limited.exitCode, 2);
#ifdef POLLVANE_CLI_UNDER_WINE  // Windows knows no file size limit: Wine reports the disk full
    EXPECT_EQ(limited.err, Complaint(In("good.png"), "No space left on device"));
#else
    EXPECT_EQ(limited.err, Complaint(In("good.png"), "File too large"));
#endif
    EXPECT_EQ(FileBytes(In("good.png")), "older picture");
    EXPECT_EQ(Names(), (std::vector<std::string>{"good.png", "good.txt", "wide.png", "wide.txt"}));

    // Done right, the older picture is replaced; a link to it stays a link.
    fs::create_symlink("good.png", In("link.png"));
    ASSERT_EQ(Run({"picture", good, "-o", In("link.png")}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(In("link.png")));
    EXPECT_TRUE(SamePicture(FileBytes(In("good.png")), Drawn(SurveyRecord{}, "png")));
}

TEST_F(Cli, PictureRefusesOneOutputForSeveralFilesAndAPngOnATerminal) {
    const auto a = Survey("a.txt");
    const auto b = Survey("b.txt");
    const auto several = Run({"picture", a, b, "-o", In("x.png")});
    EXPECT_EQ(several.exitCode, 2);
    EXPECT_EQ(several.err, "pollvane-cli: -o names one picture: use --out-dir for several files\n");
    EXPECT_EQ(Run({"picture", a, "-o", In("x.png"), "--out-dir", folder_}).exitCode, 2);
    EXPECT_EQ(Run({"picture", a, "--format", "gif"}).exitCode, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Cli, BatchShowsProgressOnATerminalOnly) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Wine's console draws a terminal's lines with escape sequences of its own";
#endif
    const auto a = Survey("a.txt");
    const auto b = Survey("b.txt");
    const auto quiet = Run({"picture", a, b});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");

    // script(1) gives the program a pseudo-terminal and copies what it shows.
    const auto shown = RunProgram({"/usr/bin/script", "-qec", std::string(POLLVANE_CLI) + " picture " + a + " " + b,
                                   "/dev/null"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("\r[1/2] " + a), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\r[2/2] " + b), std::string::npos) << shown.out;
}

// --- where pictures go, and what they may replace ---

TEST_F(Cli, ANameForAnOpenDescriptorIsWrittenInPlaceAsAStream) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "/dev/stdout and /proc/self/fd are no Windows names; Windows devices are written in place as before";
#endif
    const auto survey = Survey("s.txt");
    const auto svg = Drawn(SurveyRecord{}, "svg");
    const auto out = In("out.txt");
    fs::create_symlink("/dev/stdout", In("link.svg"));
    ASSERT_EQ(::mkfifo(In("fifo.svg").c_str(), 0600), 0);
    // $2 the survey, $3 the file the shell writes, $4 the folder.
    const struct {
        const char* name;
        const char* script;
        std::string expected;
    } rows[] = {
        {"/dev/stdout between other output",
         R"({ echo HEADER; "$1" picture "$2" --format svg -o /dev/stdout; echo FOOTER; } > "$3")",
         "HEADER\n" + svg + "FOOTER\n"},
        {"/dev/stdout appended", R"(echo OLD > "$3"; "$1" picture "$2" --format svg -o /dev/stdout >> "$3")",
         "OLD\n" + svg},
        {"/dev/fd/1", R"({ echo HEADER; "$1" picture "$2" --format svg -o /dev/fd/1; } > "$3")", "HEADER\n" + svg},
        {"/proc/self/fd/3", R"(exec 3>"$3"; echo HEADER >&3; "$1" picture "$2" --format svg -o /proc/self/fd/3)",
         "HEADER\n" + svg},
        {"a link to /dev/stdout", R"({ echo HEADER; "$1" picture "$2" --format svg -o "$4/link.svg"; } > "$3")",
         "HEADER\n" + svg},
        {"a FIFO", R"(cat "$4/fifo.svg" > "$3" & "$1" picture "$2" --format svg -o "$4/fifo.svg"; wait)", svg},
        {"a survey file to /dev/stdout", R"({ echo HEADER; "$1" new -o /dev/stdout; } > "$3")",
         "HEADER\n" + SurveyBytes(SurveyRecord{})},
    };
    for (const auto& row : rows) {
        const auto outcome = RunProgram(Script(row.script, {survey, out, folder_}));
        EXPECT_EQ(outcome.exitCode, 0) << row.name << ": " << outcome.err;
        const auto written = FileBytes(out);
        EXPECT_TRUE(written == row.expected) << row.name << ": " << written.size() << " bytes, not " << row.expected.size();
    }
    EXPECT_TRUE(fs::is_symlink(In("link.svg")));
    EXPECT_TRUE(fs::is_fifo(In("fifo.svg")));
}

TEST_F(Cli, PictureNeverOverwritesASurveyOfTheRun) {
    const auto bytes = SurveyBytes(SurveyRecord{});
    for (const std::string name : {"poll.png", "a.txt", "x.txt", "x.png"}) WriteBytes(In(name), bytes);
    fs::create_hard_link(In("a.txt"), In("hard.svg"));
    fs::create_symlink("a.txt", In("soft.svg"));
    const std::string reason = "the picture would overwrite a survey file of this run";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string stdinPath;
        std::vector<std::string> refused;  // the targets named in the complaints
    } rows[] = {
        {"a survey named like its picture", {In("poll.png")}, "/dev/null", {In("poll.png")}},
        {"-o the survey itself", {In("a.txt"), "-o", In("a.txt")}, "/dev/null", {In("a.txt")}},
        {"-o a hard link to it", {In("a.txt"), "-o", In("hard.svg")}, "/dev/null", {In("hard.svg")}},
        {"-o a symbolic link to it", {In("a.txt"), "-o", In("soft.svg")}, "/dev/null", {In("soft.svg")}},
        {"another survey of the batch", {In("x.txt"), In("x.png")}, "/dev/null", {In("x.png"), In("x.png")}},
#ifndef POLLVANE_CLI_UNDER_WINE  // Wine names no volume for a standard stream, so it cannot compare one
        {"standard input", {"-", "-o", In("a.txt")}, In("a.txt"), {In("a.txt")}},
#endif
    };
    for (const auto& row : rows) {
        auto arguments = row.arguments;
        arguments.insert(arguments.begin(), "picture");
        const auto outcome = Run(arguments, {}, row.stdinPath);
        EXPECT_EQ(outcome.exitCode, 2) << row.name;
        std::string complaints;
        for (const auto& target : row.refused) complaints += Complaint(target, reason);
        EXPECT_EQ(outcome.err, complaints) << row.name;
        for (const std::string name : {"poll.png", "a.txt", "x.txt", "x.png"})
            EXPECT_EQ(FileBytes(In(name)), bytes) << row.name << ": " << name;
    }
    EXPECT_TRUE(fs::is_symlink(In("soft.svg")));
#ifndef POLLVANE_CLI_UNDER_WINE
    // Standard output that the shell has opened on a survey of the run (emptied already, so
    // only the refusal is seen).
    const auto intoInput = Run({"picture", In("x.txt"), "-o", "-", "--format", "svg"}, In("x.txt"));
    EXPECT_EQ(intoInput.exitCode, 2);
    EXPECT_EQ(intoInput.err, "pollvane-cli: standard output: " + reason + "\n");
#endif
}

TEST_F(Cli, EmptyNamesForOutputAreUsageErrors) {
    // Named after the test's folder, so that nothing of another run is taken for its picture.
    const auto name = fs::path(folder_).filename().string();
    const auto path = Survey(name + ".txt");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } rows[] = {
        {{"picture", path, "--out-dir", ""}, "pollvane-cli: --out-dir: the folder name is empty\n"},
        {{"picture", path, "-o", ""}, "pollvane-cli: -o: the file name is empty\n"},
        {{"new", "-o", ""}, "pollvane-cli: -o: the file name is empty\n"},
    };
    for (const auto& row : rows) {
        const auto outcome = Run(row.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << row.message;
        EXPECT_EQ(outcome.err, row.message);
    }
    EXPECT_FALSE(fs::exists("/" + name + ".png"));
    EXPECT_EQ(Names(), (std::vector<std::string>{name + ".txt"}));
}

TEST_F(Cli, AReplacedPictureKeepsItsPermissionsAndANewOneGetsTheUsualOnes) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Windows files have no POSIX permissions";
#endif
    const auto path = Survey("s.txt");
    const auto picture = In("s.png");
    const struct {
        const char* name;
        mode_t older;  // 0: no older picture
        const char* umask;
        mode_t expected;
    } rows[] = {
        {"a private picture", 0600, "022", 0600},
        {"a picture for the group", 0640, "077", 0640},
        {"an executable one", 0755, "077", 0755},
        {"a new picture, umask 022", 0, "022", 0644},
        {"a new picture, umask 027", 0, "027", 0640},
    };
    for (const auto& row : rows) {
        fs::remove(picture);
        if (row.older != 0) {
            WriteBytes(picture, "older picture");
            ASSERT_EQ(::chmod(picture.c_str(), row.older), 0);
        }
        const auto outcome = RunProgram(Script(R"(umask "$2"; exec "$1" picture "$3")", {row.umask, path}));
        EXPECT_EQ(outcome.exitCode, 0) << row.name << ": " << outcome.err;
        struct stat status {};
        ASSERT_EQ(::stat(picture.c_str(), &status), 0) << row.name;
        EXPECT_EQ(status.st_mode & 07777, row.expected) << row.name;
        EXPECT_NE(FileBytes(picture), "older picture") << row.name;
    }

    if (::geteuid() != 0) GTEST_SKIP() << "the owner is kept only where the process may set it: as root";
    WriteBytes(picture, "older picture");
    ASSERT_EQ(::chown(picture.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(picture.c_str(), 02640), 0);
    ASSERT_EQ(Run({"picture", path}).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(::stat(picture.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
    EXPECT_EQ(status.st_mode & 07777, 02640u);
}

TEST_F(Cli, APictureIsWrittenBesideASurveyWhoseNameIsAsLongAsNamesGo) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Windows paths end at MAX_PATH characters, which a 252-character name in the test folder passes";
#endif
    const std::string stem(248, 'a');
    const auto path = Survey(stem + ".txt");
    const auto longest = std::string(251, 'b') + ".svg";  // 255 bytes, the most a name may have
    for (int time = 0; time < 2; ++time) {  // written, then replaced
        const auto beside = Run({"picture", path});
        EXPECT_EQ(beside.exitCode, 0) << beside.err;
        const auto named = Run({"picture", path, "-o", In(longest)});
        EXPECT_EQ(named.exitCode, 0) << named.err;
    }
    EXPECT_TRUE(SamePicture(FileBytes(In(stem + ".png")), Drawn(SurveyRecord{}, "png")));
    EXPECT_EQ(FileBytes(In(longest)), Drawn(SurveyRecord{}, "svg"));
    EXPECT_EQ(Names(), (std::vector<std::string>{stem + ".png", stem + ".txt", longest}));
}

// --- numbers ---

TEST_F(Cli, NumbersMayHaveLeadingZerosAsInTheWindow) {
    const auto made = Run({"new", "-o", In("s.txt"), "--size", "00000000600x0000200", "--answer", "Yes=0000000000060",
                           "--answer", "No=-0040"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto survey = ReadBack(In("s.txt"));
    EXPECT_EQ(survey.sizeX, 600);
    EXPECT_EQ(survey.sizeY, 200);
    EXPECT_EQ(survey.percents[0], 60);
    EXPECT_EQ(survey.percents[1], -40);

    const auto drawn = Run({"picture", In("s.txt"), "--size", "0000000000300x040", "-o", In("s.svg")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    auto resized = survey;
    resized.sizeX = 300;
    resized.sizeY = 40;
    EXPECT_EQ(FileBytes(In("s.svg")), Drawn(resized, "svg"));

    const auto tooLarge = Run({"picture", In("s.txt"), "--size", "000000000000000004001x40"});
    EXPECT_EQ(tooLarge.exitCode, 2);
    EXPECT_EQ(tooLarge.err, "pollvane-cli: The chart size must be between 16 and 4000 pixels on each side.\n");
}

// --- files no survey writer makes ---

TEST_F(Cli, AFileOfAHugeApparentSizeIsReadForWhatItHolds) {
    // 70,000 bytes of Q before a survey, and then a hole to 8 TiB: a size no memory can hold.
    const auto path = In("sparse.txt");
    WriteBytes(path, std::string(70000, 'Q') + SurveyBytes(SurveyRecord{}));
    std::error_code error;
    fs::resize_file(path, std::uintmax_t{8} << 40, error);
    if (error) GTEST_SKIP() << "the test folder's file system holds no sparse file of 8 TiB: " << error.message();
    SurveyRecord expected;
    expected.question = std::string(70000, 'Q') + expected.question;

    const auto link = Run({"link", path});
    EXPECT_EQ(link.exitCode, 0) << link.err;
    EXPECT_EQ(link.out, Utf8(BuildChartLink(expected)) + "\n");
    const auto html = Run({"html", path});
    EXPECT_EQ(html.exitCode, 0) << html.err;
    EXPECT_EQ(html.out, Utf8(BuildWebsiteCode(BuildChartLink(expected))) + "\n");
    const auto picture = Run({"picture", path, "-o", In("sparse.svg")});
    EXPECT_EQ(picture.exitCode, 0) << picture.err;
    EXPECT_EQ(FileBytes(In("sparse.svg")), Drawn(expected, "svg"));
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "check reads a file to its end, and Windows gives a hole's zeros one by one: 8 TiB of them";
#endif
    const auto check = Run({"check", path});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_EQ(check.out, path + ": warning: the file has 14 lines, not 13: everything after line 13 is ignored\n" +
                             path + ":14: warning: the line has no line end, not CR CR LF\n");
}

TEST_F(Cli, CheckCountsTheLinesOfAStreamBeyondTwoBillion) {
    const auto outcome = RunProgram(Script(R"(yes '' | head -c 2147483700 | "$1" check -)", {}));
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;  // an empty survey: no size
    EXPECT_NE(outcome.out.find("-: warning: the file has 2147483700 lines, not 13: everything after line 13 is ignored\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("-:1: warning: the line ends in LF, not CR CR LF (and 2147483699 lines more)\n"),
              std::string::npos)
        << outcome.out;
}

TEST_F(Cli, EveryCommandReportsRunningOutOfMemoryForTheFileAndGoesOn) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "no allocator of a Windows program under Wine can be made to fail; the report is the same code";
#else
    // Through the preloaded limit: operator new fails above 1 MiB, and a survey has a 4 MiB line.
    const auto limited = [this](const std::string& limit, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/env", std::string(POLLVANE_PRELOAD_VARIABLE "=") + POLLVANE_NEW_LIMIT,
                                             "POLLVANE_TEST_NEW_LIMIT=" + limit,
                                             "ASAN_OPTIONS=verify_asan_link_order=0", POLLVANE_CLI});
        return RunProgram(arguments);
    };
    SurveyRecord large;
    large.question = std::string(4 << 20, 'q');
    const auto big = Survey("big.txt", large);
    const auto good = Survey("good.txt");
    for (const std::string command : {"link", "html", "check", "picture"}) {
        const auto outcome = limited("1048576", {command, big, good});
        EXPECT_EQ(outcome.exitCode, 2) << command;
        EXPECT_EQ(outcome.err, Complaint(big, "out of memory")) << command;
        if (command == "link") {
            EXPECT_EQ(outcome.out, BuildChartLink(SurveyRecord{}) + "\n");
        }
    }
    EXPECT_TRUE(fs::exists(In("good.png")));
    EXPECT_FALSE(fs::exists(In("big.png")));

    // A question that fits the command line, but not the memory its conversion asks for.
    const auto made = limited("262144", {"new", "-o", In("new.txt"), "--question", std::string(100000, 'q')});
    EXPECT_EQ(made.exitCode, 2);
    EXPECT_EQ(made.err, Complaint(In("new.txt"), "out of memory"));
    EXPECT_FALSE(fs::exists(In("new.txt")));
#endif
}

// --- what a terminal is shown ---

TEST_F(Cli, NamesReachATerminalWithoutTheirControlCharacters) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Wine's console draws a terminal's lines with escape sequences of its own";
#endif
    // An escape sequence, a terminal title, a bell, and a C1 control byte that is no UTF-8.
    const auto hostile = In("\x1b[31mRED\x1b]0;title\x07\x9b.txt");
    const auto shown = In("\xEF\xBF\xBD[31mRED\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD.txt");
    // script(1) gives the program a pseudo-terminal and copies what it shows.
    const auto onTerminal = [this, &hostile](const std::string& command) {
        return RunProgram(Script(R"(export CLI="$1" NAME="$3"; exec script -qec "\"\$CLI\" $2 \"\$NAME\"" /dev/null)",
                                 {command, hostile}));
    };
    const auto missing = onTerminal("picture");
    EXPECT_NE(missing.out.find("pollvane-cli: " + shown + ": No such file or directory"), std::string::npos)
        << missing.out;
    SurveyRecord uneven;
    uneven.percents[0] = 1;
    WriteBytes(hostile, SurveyBytes(uneven));
    const auto report = onTerminal("check");
    EXPECT_NE(report.out.find(shown + ": warning: the percentages"), std::string::npos) << report.out;
    for (const auto& output : {missing.out, report.out}) {
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
    }

    // Elsewhere a script gets back the name it gave.
    EXPECT_EQ(Run({"check", hostile}).out.rfind(hostile + ": warning: ", 0), 0u);
    EXPECT_EQ(Run({"link", hostile + ".gone"}).err, Complaint(hostile + ".gone", "No such file or directory"));
}

TEST_F(Cli, AUsageHintReachesATerminalOnALineOfItsOwn) {
    const std::string expected = "pollvane-cli: picture needs survey files, --link URL or --links FILE\n"
                                 "Run pollvane-cli picture --help for more.\n";
    const auto plain = Run({"picture"});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_EQ(plain.err, expected);
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Wine's console draws a terminal's lines with escape sequences of its own";
#endif
    // The terminal ends each line with CR LF.
    const auto shown = RunProgram(Script(R"(export CLI="$1"; exec script -qec '"$CLI" picture' /dev/null)", {}));
    EXPECT_NE(shown.out.find("FILE\r\nRun pollvane-cli picture --help for more.\r\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("\xEF\xBF\xBD"), std::string::npos) << shown.out;
}

TEST_F(Cli, BatchProgressStaysWithinTheTerminalsWidth) {
#ifdef POLLVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "Wine's console draws a terminal's lines with escape sequences of its own";
#endif
    // 60 columns of ASCII, and twenty ideographs of two columns each (three bytes each).
    const auto a = Survey(std::string(60, 'a') + ".txt");
    std::string wide;
    for (int i = 0; i < 20; ++i) wide += "\xE6\x97\xA5";
    const auto b = Survey(wide + "b.txt");
    const auto shown = RunProgram(Script(
        R"(export CLI="$1" A="$2" B="$3"; exec script -qec 'stty cols 40; "$CLI" picture "$A" "$B"' /dev/null)",
        {a, b}));
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= shown.out.size();) {
        const auto end = std::min(shown.out.find_first_of("\r\n", at), shown.out.size());
        lines.push_back(shown.out.substr(at, end - at));
        at = end + 1;
    }
    bool first = false, second = false;
    for (const auto& line : lines) {
        EXPECT_LE(TerminalColumns(line), 39u) << line;
        first = first || (line.rfind("[1/2] ...", 0) == 0 && line.find("aaaa.txt") != std::string::npos);
        second = second || (line.rfind("[2/2] ...", 0) == 0 && line.find("\xE6\x97\xA5" "b.txt") != std::string::npos);
    }
    EXPECT_TRUE(first && second) << shown.out;
}

// --- check ---

TEST_F(Cli, CheckReportsWhatTheWindowReadsDifferentlyFromTheFile) {
    const std::string clean = SurveyBytes(SurveyRecord{});
    const auto replaced = [&clean](const std::string& from, const std::string& to) {
        std::string bytes = clean;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    const auto lfOnly = [&clean] {
        std::string bytes;
        for (const char c : clean)
            if (c != '\r') bytes += c;
        return bytes;
    }();
    const auto firstLines = [&clean](int count) {
        std::size_t end = 0;
        for (int i = 0; i < count; ++i) end = clean.find('\n', end) + 1;
        return clean.substr(0, end);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string report;  // "F" stands for the file's path
        int exitCode;
    } rows[] = {
        {"as written", clean, "", 0},
        {"Ctrl-Z and junk after the data", clean + "\x1a junk\n\n", "", 0},
        {"LF line ends", lfOnly, "F:1: warning: the line ends in LF, not CR CR LF (and 12 lines more)\n", 1},
        {"one CR LF end", replaced("selected\r\r\n5", "selected\r\n5"), "F:2: warning: the line ends in CR LF, not CR CR LF\n", 1},
        {"a run of CRs", replaced("selected\r\r\n5", "selected" + std::string(1000, '\r') + "\n5"),
         "F:2: warning: the line ends in 1000 CRs and LF, not CR CR LF\n", 1},
        {"no end on the last line", clean.substr(0, clean.size() - 3), "F:13: warning: the line has no line end, not CR CR LF\n", 1},
        {"more lines", clean + "extra\r\r\n\r\r\n",
         "F: warning: the file has 15 lines, not 13: everything after line 13 is ignored\n", 1},
        {"fewer lines", firstLines(12),
         "F: warning: the file has 12 lines, not 13: the missing ones read as empty text or 0\n"
         "F:13: error: the chart size is 600 x 0. The chart size must be between 16 and 4000 pixels on each side.\n",
         2},
        {"no number", replaced("\n5\r", "\nfive\r"),
         "F: warning: the percentages of the answers in use (1, 2, 3, 4, 5) add up to 95, not 100\n"
         "F:3: warning: the percentage of answer 1 \"five\" is no number: it reads as 0\n",
         1},
        {"empty width", replaced("\n600\r", "\n\r"),
         "F:12: warning: the width is empty: it reads as 0\n"
         "F:12: error: the chart size is 0 x 200. The chart size must be between 16 and 4000 pixels on each side.\n",
         2},
        {"unused slot's percentage left out", replaced("Option 5 was selected", ""),
         "F: warning: the percentages of the answers in use (1, 2, 3, 4) add up to 85, not 100\n", 1},
        {"no answer in use", SurveyBytes([] {
             SurveyRecord survey;
             survey.answers = {};
             return survey;
         }()),
         "F: warning: no answer is in use: the chart is an empty disc\n", 1},
        {"empty file", "",
         "F: warning: the file has 0 lines, not 13: the missing ones read as empty text or 0\n"
         "F: warning: no answer is in use: the chart is an empty disc\n"
         "F:12: error: the chart size is 0 x 0. The chart size must be between 16 and 4000 pixels on each side.\n",
         2},
    };
    for (const auto& row : rows) {
        const auto path = In("survey.txt");
        WriteBytes(path, row.bytes);
        std::string report;  // each line's leading "F" as the path
        for (std::size_t at = 0; at < row.report.size();) {
            const auto end = row.report.find('\n', at) + 1;
            report += path + row.report.substr(at + 1, end - at - 1);
            at = end;
        }
        const auto outcome = Run({"check", path});
        EXPECT_EQ(outcome.out, report) << row.name;
        EXPECT_EQ(outcome.exitCode, row.exitCode) << row.name;
        EXPECT_EQ(outcome.err, "") << row.name;
    }
}

// --- help and usage ---

// --- chart links ---

std::string Base64Decoded(std::string_view text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        group = group << 6 | static_cast<std::uint32_t>(digits.find(c));
        if ((bits += 6) >= 8) bytes += static_cast<char>(group >> (bits -= 8) & 0xFF);
    }
    return bytes;
}

TEST_F(Cli, APictureOfASurveysLinkIsThePictureOfTheSurvey) {
    SurveyRecord gap;
    gap.question = "Gr\xfc\xdf" "e (5%) \x80";
    gap.answers = {"", "Ja", "", "Nein 50%", ""};
    gap.percents = {0, 60, 0, 40, 0};
    gap.sizeX = 300;
    gap.sizeY = 120;
    for (const auto& survey : {SurveyRecord{}, gap}) {
        const auto path = Survey("s.txt", survey);
        // The link's bytes go through a file: a command line cannot carry every Windows-1252 byte.
        const auto link = Run({"link", "--raw", path});
        ASSERT_EQ(link.exitCode, 0) << link.err;
        WriteBytes(In("links.txt"), link.out);
        for (const std::string format : {"png", "svg"}) {
            ASSERT_EQ(Run({"picture", path, "-o", In("survey." + format)}).exitCode, 0);
            const auto drawn = Run({"picture", "--links", In("links.txt"), "--out-dir", folder_, "--format", format});
            EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
            EXPECT_EQ(FileBytes(In("chart-1." + format)), FileBytes(In("survey." + format))) << format;
        }
    }
    // An ASCII link on the command line too, and a bare query.
    const auto path = Survey("plain.txt");
    const auto link = Run({"link", path}).out;
    ASSERT_EQ(Run({"picture", path, "-o", In("plain.png")}).exitCode, 0);
    for (const auto& given : {link.substr(0, link.size() - 1), link.substr(link.find('?') + 1, link.size() - link.find('?') - 2)}) {
        const auto outcome = Run({"picture", "--link", given, "-o", In("link.png")});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(FileBytes(In("link.png")), FileBytes(In("plain.png")));
    }
}

TEST_F(Cli, LinksThatCannotDrawAreReportedByParameterAndTheRestAreDrawn) {
    const auto bad = Run({"picture", "--link", "http://x/chart?chs=1x1&cht=bvs&chd=t:1"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "pollvane-cli: --link: cht: the chart type must be p3, p or pc (the pie charts), not \"bvs\"\n"
                       "pollvane-cli: --link: chs: the chart size must be between 16 and 4000 pixels on each side\n");
    EXPECT_EQ(Run({"picture", "--link", "chs=20x20&chof=validate"}).exitCode, 0);
    // Decorations that cannot be read are named on standard error, and the picture is drawn
    // without them; a forum's ".png" ending is no decoration at all.
    const auto passedOver = Run({"picture", "--link", "http://x/chart?chs=300x150&chd=t:1,2&chco=GGHHII&chp=abc&chof=gif",
                                 "-o", In("passed-over.png")});
    EXPECT_EQ(passedOver.exitCode, 0);
    EXPECT_EQ(passedOver.err, "pollvane-cli: --link: chp: \"abc\" is not an angle in radians\n"
                              "pollvane-cli: --link: chco: \"GGHHII\" is not a colour RRGGBB\n");
    ASSERT_EQ(Run({"picture", "--link", "chs=300x150&chd=t:1,2", "-o", In("meant.png")}).exitCode, 0);
    EXPECT_EQ(FileBytes(In("passed-over.png")), FileBytes(In("meant.png")));
    const auto tails = Run({"picture", "--link", "chs=300x150&chd=t:1,2&chf=bg,s,FFFFFF.png", "-o", In("tail.png")});
    EXPECT_EQ(tails.exitCode, 0);
    EXPECT_EQ(tails.err, "");
    EXPECT_EQ(FileBytes(In("tail.png")), FileBytes(In("meant.png")));
    const auto validated = Run({"picture", "--link", "chs=1x1&chma=x&chof=validate"});
    EXPECT_EQ(validated.exitCode, 2);
    EXPECT_EQ(validated.err, "pollvane-cli: --link: chs: the chart size must be between 16 and 4000 pixels on each side\n"
                             "pollvane-cli: --link: chma: each margin must be a number of pixels from 0 to 4000, not \"x\"\n");

    WriteBytes(In("links.txt"), "chs=100x100&chd=t:1&chdlp=q\r\n\n  \nchs=100x100&chd=t:x\nchs=200x100&chof=svg&chd=t:1,1");
    const auto batch = Run({"picture", "--links", "-", "--out-dir", folder_}, {}, In("links.txt"));
    EXPECT_EQ(batch.exitCode, 2);
    EXPECT_EQ(batch.err, "pollvane-cli: -:1: chdlp: the legend position must be r, l, t, b, tv or bv, not \"q\"\n"
                         "pollvane-cli: -:4: chd: \"x\" is not a number\n");
    EXPECT_TRUE(fs::exists(In("chart-1.png")));
    EXPECT_FALSE(fs::exists(In("chart-2.png")));
    EXPECT_TRUE(fs::exists(In("chart-3.svg")));

    EXPECT_EQ(Run({"picture"}).exitCode, 2);
    EXPECT_EQ(Run({"picture", In("a.txt"), "--link", "chs=20x20"}).exitCode, 2);
    // A list named like its first picture is not replaced by it.
    WriteBytes(In("chart-1.png"), "chs=20x20\n");
    const auto itself = Run({"picture", "--links", In("chart-1.png"), "--out-dir", folder_});
    EXPECT_EQ(itself.exitCode, 2);
    EXPECT_EQ(FileBytes(In("chart-1.png")), "chs=20x20\n");
}

TEST_F(Cli, WebsiteCodeForAnotherServerOrWithThePictureInside) {
    const auto path = Survey("s.txt");
    const auto standard = BuildChartLink(SurveyRecord{});
    const std::string base = "http://127.0.0.1:8080/chart";
    const auto link = Run({"link", "--base-url", base, path});
    EXPECT_EQ(link.out, base + standard.substr(ChartServiceBaseUrl.size()) + "\n");
    EXPECT_EQ(Run({"html", "--base-url", base, path}).out,
              BuildWebsiteCode(base + standard.substr(ChartServiceBaseUrl.size())) + "\n");

    const auto embedded = Run({"html", "--embed", "svg", path});
    EXPECT_EQ(embedded.exitCode, 0) << embedded.err;
    const std::string prefix = "<img src=\"data:image/svg+xml;base64,";
    ASSERT_EQ(embedded.out.rfind(prefix, 0), 0u) << embedded.out.substr(0, 80);
    const auto end = embedded.out.find('"', prefix.size());
    EXPECT_EQ(Base64Decoded(std::string_view(embedded.out).substr(prefix.size(), end - prefix.size())),
              Drawn(SurveyRecord{}, "svg"));
    EXPECT_EQ(embedded.out.substr(end), BuildWebsiteCode("x").substr(BuildWebsiteCode("x").find('"', 10)) + "\n");
    EXPECT_EQ(Run({"html", "--embed", "gif", path}).exitCode, 2);
}

TEST_F(Cli, HelpOnEveryCommandAndVersion) {
    const auto version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("pollvane-cli ") + POLLVANE_VERSION + "\n");
    for (const std::string command : {"new", "link", "html", "picture", "check"}) {
        const auto help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find("pollvane-cli " + command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit codes:\n  0"), std::string::npos) << command;
    }
    const auto overview = Run({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const std::string command : {"new", "link", "html", "picture", "check"})
        EXPECT_NE(overview.out.find("\n  " + command), std::string::npos) << command;
}

TEST_F(Cli, BadUsageExitsWith2AndSaysSoOnStandardError) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"link"}, {"new"}, {"link", "--bogus", In("a.txt")}}) {
        const auto outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(outcome.err.rfind("pollvane-cli: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

}  // namespace
}  // namespace pollvane

namespace pollvane {
namespace {

TEST_F(Cli, PictureWritesTheImageMapOfALinkAsJson) {
    const std::string query = "chs=400x200&cht=p3&chd=t:1,_,2&chl=a|b|c&chdl=x|y&chdlp=b|r&chtt=Map";
    const auto expected = chart::WriteImageMap(LaidOut(chart::ParseChartQuery(query).chart));
    ASSERT_TRUE(testing::ReadImageMap(expected));
    const struct {
        std::vector<std::string> arguments;
        std::string file;
    } cases[] = {
        {{"--link", "http://x/chart?" + query, "--format", "json", "-o", In("given.txt")}, "given.txt"},
        {{"--link", query, "-o", In("map.JSON")}, "map.JSON"},
        {{"--links", In("links.txt"), "--out-dir", folder_}, "chart-1.json"},
    };
    WriteBytes(In("links.txt"), query + "&chof=json\n");
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"picture"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << c.file << ": " << outcome.err;
        EXPECT_EQ(FileBytes(In(c.file)), expected) << c.file;
    }
    // To standard output, even a terminal's: it is text.
    EXPECT_EQ(Run({"picture", "--link", query, "--format", "json", "-o", "-"}).out, expected);
    // A survey's map, beside it.
    const auto survey = Survey("poll.txt");
    ASSERT_EQ(Run({"picture", "--format", "json", survey}).exitCode, 0);
    EXPECT_EQ(FileBytes(In("poll.json")), chart::WriteImageMap(LaidOut(chart::DescribeSurvey(SurveyRecord{}))));
}

// The attributes of each <area> of an html --map line, checked to make up the whole element: no
// text may end an attribute early or add one.
std::vector<std::map<std::string, std::string>> Areas(const std::string& line) {
    std::vector<std::map<std::string, std::string>> areas;
    static const std::regex kArea(R"re(<area((?: [a-z]+="[^"<>]*")*) />)re");
    static const std::regex kAttribute(R"re( ([a-z]+)="([^"<>]*)")re");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kArea); it != std::sregex_iterator(); ++it) {
        auto& area = areas.emplace_back();
        const std::string attributes = (*it)[1];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), kAttribute); a != std::sregex_iterator(); ++a)
            area[(*a)[1]] = (*a)[2];
    }
    return areas;
}

TEST_F(Cli, HtmlMapPutsTheSlicesAndLabelsOverThePicture) {
    SurveyRecord special;
    special.answers = {"Tom & \"Jerry\" <3>", "\xC4pfel", "", "", ""};
    special.percents = {60, 40, 0, 0, 0};
    const auto path = Survey("special.txt", special);
    const auto chart = chart::DescribeSurvey(special);
    const auto scene = LaidOut(chart);
    const auto shapes = chart::MapShapes(scene);

    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "console");
        std::vector<std::string> arguments{"html", "--map", "poll_1", path};
        if (raw) arguments.insert(arguments.begin() + 1, "--raw");
        const auto outcome = Run(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto img = BuildWebsiteCode(BuildChartLink(special));
        const auto expectedImg = img.substr(0, img.size() - 3) + " usemap=\"#poll_1\" />";
        const std::string& out = outcome.out;
        ASSERT_EQ(out.rfind(raw ? expectedImg : Utf8(expectedImg), 0), 0u) << out.substr(0, 200);
        EXPECT_NE(out.find("<map name=\"poll_1\" id=\"poll_1\"><area "), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - 7), "</map>\n");
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

        const auto areas = Areas(out);
        std::size_t next = 0;
        for (std::size_t i = 0; i < scene.areas.size(); ++i) {
            const auto& area = scene.areas[i];
            if (area.kind != chart::MapArea::Kind::Slice && area.kind != chart::MapArea::Kind::Label) continue;
            ASSERT_LT(next, areas.size());
            const auto& got = areas[next++];
            std::string coords;
            for (const int c : shapes[i].coords) coords += (coords.empty() ? "" : ",") + std::to_string(c);
            EXPECT_EQ(got.at("shape"), area.kind == chart::MapArea::Kind::Slice ? "poly" : "rect");
            EXPECT_EQ(got.at("coords"), coords);
            EXPECT_EQ(got.at("href"), "#poll_1");
            const std::string text = area.entry == 0 ? "Tom &amp; &quot;Jerry&quot; &lt;3&gt; (60%): 60%"
                                                     : (raw ? std::string("\xC4") : Utf8("\xC4")) + "pfel (40%): 40%";
            EXPECT_EQ(got.at("title"), text);
            EXPECT_EQ(got.at("alt"), text);
        }
        EXPECT_EQ(next, areas.size());
        EXPECT_GE(areas.size(), 2u);
    }

    // With the picture inside, and for several files, each map with a name of its own.
    const auto plain = Survey("plain.txt");
    const auto both = Run({"html", "--embed", "png", "--map", "m", plain, path});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_NE(both.out.find("usemap=\"#m-1\" /><map name=\"m-1\""), std::string::npos);
    EXPECT_NE(both.out.find("usemap=\"#m-2\" /><map name=\"m-2\""), std::string::npos);
    EXPECT_EQ(both.out.rfind("<img src=\"data:image/png;base64,", 0), 0u);
}

TEST_F(Cli, HtmlMapRefusesANameThatAPageCannotHold) {
    const auto path = Survey("s.txt");
    for (const std::string name : {"", "two words", "a\"b", "<m>", "a&b", "#m", "tab\there"}) {
        SCOPED_TRACE(name);
        const auto outcome = Run({"html", "--map", name, path});
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("--map"), std::string::npos) << outcome.err;
    }
    // A survey whose picture cannot be drawn is named, and the others still print.
    SurveyRecord wide;
    wide.sizeX = 5000;
    const auto outcome = Run({"html", "--map", "m", Survey("wide.txt", wide), path});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find("wide.txt"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("<map name=\"m-2\""), std::string::npos);
}

}  // namespace
}  // namespace pollvane
