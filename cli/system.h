#pragma once

// What the commands need from the operating system, and nothing else: terminals, the console's
// text encoding and files. One implementation per platform (posix_system.cpp, and one for
// Windows); everything else in cli/ is portable.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "signing/link_signature.h"
#include "storage/survey_file.h"

namespace pollvane::cli {

// The name standing for standard output (and standard input) in the arguments.
inline constexpr std::string_view kStandardStream = "-";

// Something the system refused, worded for the user as "PATH: reason".
class SystemFailure : public std::runtime_error {
public:
    SystemFailure(const std::string& path, const std::string& reason) : std::runtime_error(path + ": " + reason) {}
};

enum class Stream { In, Out, Err };

// Whether `stream` goes to a terminal (rather than a file or a pipe).
bool IsTerminal(Stream stream);

// Whether the console takes its text in UTF-8 (else in a code of one byte a character).
bool ConsoleIsUtf8();

// The width in columns of the terminal that `stream` goes to; 0 when unknown.
std::size_t TerminalWidth(Stream stream);

// A file name or an argument as `stream` shows it: on a terminal in the console's encoding with
// every control character replaced, as survey text is shown, so that no name can steer the
// terminal; elsewhere unchanged, so that a script gets back the name it gave.
std::string ShownName(Stream stream, std::string_view name);

// Which regular file a name stands for, links followed: two names of one file (a link, a hard
// link, another spelling) have one identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};

// The identity of the regular file at `path`; nothing for anything else (a folder, a device, a
// pipe) or when there is no such file.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// The same for the file that a standard stream is (redirected to).
std::optional<FileIdentity> IdentifyStream(Stream stream);

// Survey text (Windows-1252) as the console shows it: in the console's encoding, every control
// byte shown as a replacement character, so no survey can steer the terminal.
std::string ToConsoleText(std::string_view cp1252);

// The command line's arguments after the program's name, as console text: `argv` where it is
// that already; on Windows the command line itself, which alone holds every character typed.
std::vector<std::string> CommandArguments(int argc, char** argv);

// Console text (an argument) as survey text, or nothing when a character of it has no
// Windows-1252 form.
std::optional<std::string> FromConsoleText(std::string_view text);

// Opens `path` for reading ("-": standard input) and hands it to `use`. A failed open, and a
// FileError thrown by `use`, come back as SystemFailure with the system's reason.
void UseInputFile(const std::string& path, const std::function<void(InputFile&)>& use);

// Creates `path` or empties it ("-": standard output), hands it to `use` and closes it: the
// file is written in place, as the window saves a survey. A name for one of the process's own
// open files such as /dev/stdout is written as a stream, as "-" is. Failures as for UseInputFile.
void UseOutputFile(const std::string& path, const std::function<void(OutputFile&)>& use);

// Makes `path` hold exactly `bytes`: they go to a new file in the same folder that then replaces
// `path`, so a failure leaves no half-written file and the older one intact. The new file keeps
// the older one's permissions (and owner, where the process may set it); a file that is new gets
// the usual ones. A symbolic link stays a link and its target is replaced. A device or pipe
// (nothing that could be replaced), and a name for one of the process's own open files such as
// /dev/stdout, is written in place as a stream, as "-" is. Throws SystemFailure.
void ReplaceFile(const std::string& path, std::string_view bytes);

// The signing keys of the key file at `path`, read as pollvane-server reads them (on Linux with its
// checks: a regular file of its owner alone). Throws signing::KeyFileError or SystemFailure.
signing::SigningKeys ReadSigningKeys(const std::string& path);

// Writes `bytes` to standard output unchanged. Throws SystemFailure.
void WriteStandardOutput(std::string_view bytes);

// Writes `text` to standard error; a failure there has nowhere to be reported.
void WriteStandardError(std::string_view text);

}  // namespace pollvane::cli
