#pragma once

// What the commands need from the operating system, and nothing else: terminals, the console's
// text encoding and files. One implementation per platform (posix_system.cpp, and one for
// Windows); everything else in cli/ is portable.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/survey_file.h"

namespace pollvane::cli {

// The name standing for standard output (and standard input) in the arguments.
inline constexpr std::string_view kStandardStream = "-";

// Something the system refused, worded for the user as "PATH: reason".
class SystemFailure : public std::runtime_error {
public:
    SystemFailure(const std::string& path, const std::string& reason) : std::runtime_error(path + ": " + reason) {}
};

enum class Stream { Out, Err };

// Whether `stream` goes to a terminal (rather than a file or a pipe).
bool IsTerminal(Stream stream);

// Survey text (Windows-1252) as the console shows it: in the console's encoding, every control
// byte shown as a replacement character, so no survey can steer the terminal.
std::string ToConsoleText(std::string_view cp1252);

// Console text (an argument) as survey text, or nothing when a character of it has no
// Windows-1252 form.
std::optional<std::string> FromConsoleText(std::string_view text);

// Opens `path` for reading ("-": standard input) and hands it to `use`. A failed open, and a
// FileError thrown by `use`, come back as SystemFailure with the system's reason.
void UseInputFile(const std::string& path, const std::function<void(InputFile&)>& use);

// Creates `path` or empties it ("-": standard output), hands it to `use` and closes it: the
// file is written in place, as the window saves a survey. Failures as for UseInputFile.
void UseOutputFile(const std::string& path, const std::function<void(OutputFile&)>& use);

// Makes `path` hold exactly `bytes`: they go to a new file in the same folder that then replaces
// `path`, so a failure leaves no half-written file and the older one intact. A symbolic link
// stays a link and its target is replaced; a device or pipe (nothing that could be replaced)
// is written directly. Throws SystemFailure.
void ReplaceFile(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output unchanged. Throws SystemFailure.
void WriteStandardOutput(std::string_view bytes);

// Writes `text` to standard error; a failure there has nowhere to be reported.
void WriteStandardError(std::string_view text);

}  // namespace pollvane::cli
