#pragma once

// Text from outside the program (file names, arguments) on its way to a terminal. Portable: the
// platform says only whether the console takes UTF-8 or a code of one byte a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace pollvane::cli {

// `text` with nothing that could steer a terminal: in UTF-8, every control character (C0, DEL,
// C1) and every byte that is no UTF-8 becomes U+FFFD, as control bytes of survey text do;
// otherwise every control byte (C0, DEL, 0x80-0x9F, where such codes put C1) becomes "?".
// WithoutControls("a\x1b[31m", true) == "a\uFFFD[31m".
std::string WithoutControls(std::string_view text, bool utf8);

// The columns that `text` (free of controls) takes on a terminal: in UTF-8, two for each wide
// character (CJK, Hangul, fullwidth forms, emoji), none for a combining mark or a zero-width
// character, one for any other; otherwise one a byte.
std::size_t ColumnsOf(std::string_view text, bool utf8);

// The longest end of `text` that takes at most `columns`, cut between characters.
std::string_view TailInColumns(std::string_view text, std::size_t columns, bool utf8);

}  // namespace pollvane::cli
