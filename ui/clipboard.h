#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace pollvane {

// One format of what goes on the clipboard, and what a report of its failure calls it.
struct ClipboardFormat {
    UINT format;
    std::string_view bytes;
    const char* name;  // "bitmap": "the clipboard did not take the bitmap"
};

// Replaces what the clipboard holds with every one of `formats`, or with nothing: after a failure
// the clipboard is emptied again, so that no program pastes half of it. The calling thread must
// have the clipboard open. Returns what failed, as the end of a sentence ("the clipboard did not
// take the PNG picture (error 1418)"), or an empty string when all of them are on it.
std::string ReplaceClipboard(const std::vector<ClipboardFormat>& formats);

}  // namespace pollvane
