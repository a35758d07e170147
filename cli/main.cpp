// pollvane-cli: makes survey files, prints their chart link and website code, draws their chart
// picture and checks them, with the same reader, writer and composers as the window.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/pictures.h"
#include "cli/system.h"
#include "version.h"

namespace {

using namespace pollvane::cli;

// Used as the footer of the app and of each command, so every help page ends with the same list of
// the codes that RunCommandLine and main return.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  check found warnings and no errors\n"
    "  2  errors: a file failed (the others were still done), a survey cannot be drawn\n"
    "     or the command line is wrong\n"
    "Messages go to standard error as \"pollvane-cli: FILE: reason\".";

// Help text of the positional FILE option that link, html, picture and check share.
constexpr const char* kFilesHelp = "Survey files (13 lines, Windows-1252); - reads standard input";

// Footer text of sign only, put before kExitCodes; it ends in a newline so that the exit code list
// starts on a line of its own.
constexpr const char* kSigningHelp =
    "Any icac and ichm of the link are replaced by \"&icac=ACCOUNT&ichm=HEX\" at the end of its query:\n"
    "HEX is the HMAC-SHA256 of the query before \"&ichm\", keyed with the account's secret. Bytes a\n"
    "browser would percent-encode are encoded first. The key file has lines ACCOUNT SECRET; on Linux\n"
    "it must be readable by its owner alone.\n";

// --signing-keys FILE --account ACCOUNT: both, or (where not `required`) neither.
template <typename Text>
void AddSigningOptions(CLI::App* command, Text& keys, Text& account, bool required) {
    // The options bind straight into the caller's fields: Text is std::string for sign and
    // std::optional<std::string> for link and html, so an option left out stays empty or unset.
    auto* keysOption = command->add_option("--signing-keys", keys, "Sign with a key of this file (lines ACCOUNT SECRET)")
                           ->type_name("FILE");
    auto* accountOption = command->add_option("--account", account, "The key file's account to sign for")
                              ->type_name("ACCOUNT");
    // For sign both options are mandatory and CLI11 refuses a command line without them, so the
    // mutual needs below are not set.
    if (required) {
        keysOption->required();
        accountOption->required();
        return;
    }
    // Giving only one of the two makes CLI11 throw a ParseError, which RunCommandLine reports
    // through ComplainOfUsage with exit code 2.
    keysOption->needs(accountOption);
    accountOption->needs(keysOption);
}

// A usage message may repeat what was typed: shown as any file name is.
void ComplainOfUsage(const std::string& message) {
    // ShownName returns the text unchanged unless standard error is a terminal, and only then
    // strips control characters, so a typed argument echoed in the message cannot drive the
    // terminal.
    WriteStandardError(ShownName(Stream::Err, "pollvane-cli: " + message) + "\nRun pollvane-cli --help for more.\n");
}

// Declares every command and its options, parses, checks the combinations CLI11 cannot express,
// then runs one command and returns its exit code; any usage error returns kExitErrors before a
// file is touched.
int RunCommandLine(int argc, char** argv) {
    CLI::App app("Makes, prints, draws and checks Pollvane survey files.", "pollvane-cli");
    app.set_version_flag("--version", "pollvane-cli " POLLVANE_VERSION);
    // Options start with "-" on Windows too: "/tmp/a.txt" is a file, not an option "/tmp".
    app.allow_windows_style_options(false);
    // At most one command is accepted; zero is allowed here so that a mistyped command word gets
    // CLI11's own message rather than a complaint about a missing command.
    app.require_subcommand(0, 1);  // none is refused below, after an unknown one has been named
    app.footer(kExitCodes);

    // Each command parses into its own struct, which is read after parse only for the command that
    // was given.
    NewArguments make;
    auto* newCommand = app.add_subcommand("new", "Write a survey file (by default the default survey)");
    newCommand->add_option("-o,--output", make.output, "The survey file to write; - writes to standard output")
        ->required()
        ->type_name("FILE");
    newCommand->add_option("--question", make.question, "The question")->type_name("TEXT");
    newCommand->add_option("--answer", make.answers,
                           "An answer and its percentage, once per slot 1 to 5 in order; \"=\" alone leaves a "
                           "slot empty. Any --answer replaces all five default answers")
        ->type_name("TEXT=PERCENT")
        ->allow_extra_args(false);
    newCommand->add_option("--size", make.size, "The chart size in pixels, each side 16 to 4000")
        ->type_name("WxH");
    newCommand->add_flag("--raw", make.raw, "The texts are Windows-1252 bytes already: store them unconverted");
    newCommand->footer(kExitCodes);

    // link and html get the same options from the loop below; html then gains --embed and --map of
    // its own.
    PrintArguments link, html;
    auto* linkCommand = app.add_subcommand("link", "Print the chart link of each survey file, one a line");
    auto* htmlCommand = app.add_subcommand("html", "Print the website code (img element) of each survey file, one a line");
    // The pairs hold pointers so that the options bind to link and html themselves, not to copies
    // made for the loop.
    for (auto [command, arguments] : {std::pair{linkCommand, &link}, std::pair{htmlCommand, &html}}) {
        command->add_option("FILE", arguments->files, kFilesHelp)->required()->type_name("");
        command->add_flag("--raw", arguments->raw, "Print the Windows-1252 bytes unchanged, not in the console's encoding");
        command->add_option("--base-url", arguments->baseUrl,
                            "Compose for this chart server instead, e.g. http://127.0.0.1:8080/chart (a pollvane-server)")
            ->type_name("URL");
        AddSigningOptions(command, arguments->signingKeys, arguments->account, false);
        command->footer(kExitCodes);
    }
    // Added after the loop because excludes needs the --base-url and --signing-keys options to
    // exist already; a data: URI has no server link to point elsewhere or to sign.
    htmlCommand->add_option("--embed", html.embed,
                            "Put the picture itself into the img element as a data: URI (png or svg): the page then "
                            "needs no chart server")
        ->check(CLI::IsMember({"png", "svg"}))
        ->excludes(htmlCommand->get_option("--base-url"))
        ->excludes(htmlCommand->get_option("--signing-keys"));
    htmlCommand->add_option("--map", html.map,
                            "Follow the img element with an image map of this name (letters, digits, - _ . :): an "
                            "area over each slice and label, with its label and share as tooltip and for screen "
                            "readers. The map is of Pollvane's own picture: use it with --embed or a pollvane-server's "
                            "--base-url. Several files: NAME-1, NAME-2...")
        ->type_name("NAME");

    // Where pictures shape their texts (Linux), the regional face for Han text is a choice.
    std::string cjkRegion;
    // Empty where pictures have no regional faces; addCjkRegion then adds nothing, so no command
    // offers --cjk-region.
    const auto regionNames = CjkRegionNames();
    // html and picture both bind to the one cjkRegion string, which holds because only one command
    // is parsed.
    const auto addCjkRegion = [&](CLI::App* command) {
        if (regionNames.empty()) return;
        command->add_option("--cjk-region", cjkRegion,
                            "The face for Han characters in a text with no kana or hangul to tell: sc (Simplified "
                            "Chinese), tc (Traditional Chinese, Taiwan), hk (Traditional Chinese, Hong Kong), jp "
                            "(Japanese), kr (Korean); by default " + regionNames.front())
            ->check(CLI::IsMember(regionNames))
            ->type_name("REGION");
    };
    addCjkRegion(htmlCommand);
    // get_option_no_throw gives null when the option was never added, so the note is appended only
    // where --cjk-region exists.
    if (auto* region = htmlCommand->get_option_no_throw("--cjk-region"))
        region->description(region->get_description() + "; with --embed or --map");

    PictureArguments picture;
    auto* pictureCommand = app.add_subcommand(
        "picture", "Draw the chart picture of each survey file; by default beside it, as NAME.png or NAME.svg");
    // Not required, unlike the FILE of the other commands, since --link or --links may take the
    // place of survey files.
    pictureCommand->add_option("FILE", picture.files, kFilesHelp)->type_name("");
    auto* outputOption = pictureCommand->add_option(
        "-o,--output", picture.output, "The picture file, for one FILE; - writes to standard output");
    outputOption->type_name("FILE");
    pictureCommand->add_option("--out-dir", picture.outputDir, "The folder for the pictures")
        ->type_name("DIR")
        ->excludes(outputOption);
    pictureCommand->add_option("--format", picture.format,
                               "png, svg or json (the picture's image map: its slices, legend entries, labels and "
                               "title); by default that of -o's name, else png")
        ->check(CLI::IsMember({"png", "svg", "json"}));
    pictureCommand->add_option("--size", picture.size, "Draw at this size in pixels instead of the survey's own")
        ->type_name("WxH");
    pictureCommand->add_option("--link", picture.link,
                               "Draw what this chart link asks for (its query: chs, cht, chd, chl, chtt...), "
                               "instead of survey files; by default into chart.png. A decoration it cannot read "
                               "(a colour, a fill, a style) is named on standard error and left at its default")
        ->type_name("URL");
    pictureCommand->add_option("--links", picture.links,
                               "Draw each chart link of this file, one a line (- reads standard input), as "
                               "chart-1.png, chart-2.png... in --out-dir (by default here)")
        ->type_name("FILE");
    addCjkRegion(pictureCommand);
    // The paragraph on font files appears only where CjkRegionNames lists regions, the platforms
    // where pictures shape their texts.
    pictureCommand->footer(
        std::string("Each picture goes to a new file that then replaces the older one: a failure leaves no half\n"
                    "picture behind. A batch shows its progress on standard error when that is a terminal.\n") +
        (regionNames.empty()
             ? std::string()
             : std::string("Texts are shaped in every script with a fixed list of font files (Liberation Sans, Noto,\n"
                           "Noto Sans CJK, Noto Color Emoji). A missing one is named on standard error, once; the\n"
                           "pictures are still drawn, its characters as boxes, and the exit code stays 0.\n")) +
        kExitCodes);

    std::vector<std::string> checkFiles;
    auto* checkCommand = app.add_subcommand(
        "check", "Read each survey file as the window does and report what it takes differently from what it says");
    checkCommand->add_option("FILE", checkFiles, kFilesHelp)->required()->type_name("");
    checkCommand->footer(
        std::string("Warnings: a line count other than 13, line ends other than CR CR LF, a number line that is\n"
                    "no number (it reads as 0), percentages of the answers in use that do not add up to 100.\n"
                    "Errors: a chart size the picture cannot have, a file that cannot be read.\n"
                    "Each finding is a line \"FILE:LINE: warning: text\" on standard output.\n") +
        kExitCodes);

    SignArguments sign;
    auto* signCommand = app.add_subcommand(
        "sign", "Print a chart link signed for a pollvane-server that draws signed links only");
    signCommand->add_option("URL", sign.link, "The chart link, e.g. http://host:8080/chart?cht=p3&chd=t:60,40")
        ->required()
        ->type_name("");
    // true: sign has no use without a key, so both options are required.
    AddSigningOptions(signCommand, sign.signingKeys, sign.account, true);
    signCommand->footer(std::string(kSigningHelp) + kExitCodes);

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> arguments = CommandArguments(argc, argv);
        // CommandArguments leaves out argv[0] (it starts at min(argc, 1)), so an argc of 0 gives
        // an empty list rather than a read past argv.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::Success& success) {
        // app.exit prints the help or version text and returns its exit code.
        return app.exit(success);  // --help, --version
    } catch (const CLI::ParseError& error) {
        // The message may quote what was typed, which is why it goes through ComplainOfUsage and
        // its ShownName.
        ComplainOfUsage(error.what());
        return kExitErrors;
    }

    // Checked only after parse, so that an unknown command word has already been named by CLI11.
    if (app.get_subcommands().empty()) {
        ComplainOfUsage("a command is needed: new, link, html, picture, check or sign");
        return kExitErrors;
    }
    // html lays out a picture only for --embed or --map: alone, the face would choose nothing.
    if (*htmlCommand && !cjkRegion.empty() && !html.embed && !html.map) {
        ComplainOfUsage("--cjk-region needs --embed or --map");
        return kExitErrors;
    }
    // Done before any command runs, since the chosen face takes effect only before the first
    // picture; an empty string keeps the default.
    if (!cjkRegion.empty()) ChooseCjkRegion(cjkRegion);
    // The tests can go in any order: require_subcommand allowed only one command to be parsed.
    if (*newCommand) return RunNew(make);
    if (*linkCommand) return RunPrint(Composed::Link, link);
    if (*htmlCommand) return RunPrint(Composed::Html, html);
    if (*pictureCommand) return RunPicture(picture);
    if (*signCommand) return RunSign(sign);
    // Reached only for check, the one command left once the list was found non-empty and every
    // other command was tested above.
    return RunCheck(checkFiles);
}

}  // namespace

int main(int argc, char** argv) {
    // Each command reports its files' own failures, out of memory included; this is what is left:
    // the command line itself too large to hold.
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        // WriteStandardError ignores its own write failure, so reporting here cannot throw again.
        WriteStandardError("pollvane-cli: out of memory\n");
        return kExitErrors;
    }
}
