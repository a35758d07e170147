#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pollvane::cli {

// The exit codes of pollvane-cli.
enum ExitCode : int {
    kExitOk = 0,
    kExitWarnings = 1,  // check only: warnings and no errors
    kExitErrors = 2,    // a file failed (the others were still done), or the command line is wrong
};

// Each command takes its arguments as parsed and returns its exit code. Messages about a file go
// to standard error as "pollvane-cli: FILE: reason"; a failing file does not stop the others.

struct NewArguments {
    std::string output;
    std::optional<std::string> question;
    std::vector<std::string> answers;  // TEXT=PERCENT each; any at all replace all five slots
    std::optional<std::string> size;   // WxH
    bool raw = false;                  // texts are Windows-1252 bytes already
};
int RunNew(const NewArguments& arguments);

enum class Composed { Link, Html };
struct PrintArguments {
    std::vector<std::string> files;
    bool raw = false;  // the bytes as composed, not converted for the console
    std::optional<std::string> baseUrl;  // another chart server instead of ChartServiceBaseUrl
    std::optional<std::string> embed;    // html: "png" or "svg", the picture itself as the img's source
    std::optional<std::string> signingKeys;  // sign each link with this key file's
    std::optional<std::string> account;      // ... account
    std::optional<std::string> map;      // html: the name of an image map of the picture to print with it
};
int RunPrint(Composed what, const PrintArguments& arguments);

struct PictureArguments {
    std::vector<std::string> files;
    std::optional<std::string> output;     // one picture, "-": standard output
    std::optional<std::string> outputDir;  // each picture in this folder
    std::optional<std::string> format;     // "png", "svg" or "json" (the image map)
    std::optional<std::string> size;       // WxH, instead of each survey's own
    std::optional<std::string> link;       // draw this chart link instead of survey files
    std::optional<std::string> links;      // draw each line of this file ("-": standard input)
};
int RunPicture(const PictureArguments& arguments);

int RunCheck(const std::vector<std::string>& files);

struct SignArguments {
    std::string link;
    std::string signingKeys;
    std::string account;
};
int RunSign(const SignArguments& arguments);

}  // namespace pollvane::cli
