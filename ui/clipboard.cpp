/*
 * Puts several formats on the open clipboard, all of them or none. ReplaceClipboard empties the
 * clipboard, then Put copies each format's bytes into movable global memory and hands that memory
 * over. The first failure empties the clipboard again and is returned as the end of a sentence for
 * the caller to word.
 */
#include "ui/clipboard.h"

#include <cstring>

namespace pollvane {
namespace {

// Puts one format on the open clipboard; returns what failed, or an empty string.
std::string Put(const ClipboardFormat& data) {
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, data.bytes.size());
    void* target = memory ? ::GlobalLock(memory) : nullptr;
    if (!target) {
        if (memory) ::GlobalFree(memory);
        return std::string("there was not enough memory for the ") + data.name;
    }
    std::memcpy(target, data.bytes.data(), data.bytes.size());
    ::GlobalUnlock(memory);
    if (::SetClipboardData(data.format, memory)) return {};  // the clipboard owns it now
    // The error is read before GlobalFree, which could overwrite it. Memory that the clipboard
    // refused is still ours to free; after a success it must not be freed.
    const DWORD error = ::GetLastError();
    ::GlobalFree(memory);
    return std::string("the clipboard did not take the ") + data.name + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::string ReplaceClipboard(const std::vector<ClipboardFormat>& formats) {
    if (!::EmptyClipboard()) return "the clipboard could not be emptied (error " + std::to_string(::GetLastError()) + ")";
    for (const auto& data : formats) {
        if (std::string failure = Put(data); !failure.empty()) {
            ::EmptyClipboard();
            return failure;
        }
    }
    return {};
}

}  // namespace pollvane
