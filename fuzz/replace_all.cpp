// ReplaceAll against a reference that walks the text one position at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz/fuzz_support.h"

namespace pollvane::fuzz {
namespace {

std::string ReferenceReplaceAll(const std::string& text, const std::string& old, const std::string& replacement) {
    if (old.empty()) return text;
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, old.size(), old) == 0) {
            result += replacement;
            at += old.size();
        } else {
            result += text[at++];
        }
    }
    return result;
}

}  // namespace
}  // namespace pollvane::fuzz

// Input: a mode byte, the pattern and the replacement as length-prefixed texts, then the text.
// Mode bit 0 folds every byte onto "a", "b" or "c", so that matches, overlaps and runs are
// common; bit 1 has the pattern and the replacement view into the text itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    const auto mode = source.Byte();
    auto old = source.Text();
    auto replacement = source.Text();
    std::string text(source.Rest());
    if (mode & 1) {
        for (auto* s : {&old, &replacement, &text})
            for (auto& c : *s) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 3);
    }

    std::string_view oldView = old, replacementView = replacement;
    if (mode & 2) {
        // The lengths and the two length bytes pick slices of the text instead.
        const auto slice = [&text](std::size_t from, std::size_t length) {
            from = text.empty() ? 0 : from % text.size();
            return std::string_view(text).substr(from, length);
        };
        oldView = slice(old.size() * 7 + replacement.size(), old.size());
        replacementView = slice(replacement.size() * 3 + old.size(), replacement.size());
    }

    const auto expected = ReferenceReplaceAll(text, std::string(oldView), std::string(replacementView));
    ReplaceAll(text, oldView, replacementView);
    Check(text == expected, "ReplaceAll gives the reference's text");
    return 0;
}
