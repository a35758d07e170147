#pragma once

#include <string>
#include <string_view>

namespace pollvane::chart {

// The Unicode character a Windows-1252 byte stands for. Control bytes and the five bytes that
// Windows-1252 leaves undefined become U+FFFD: they are not text a picture or an XML document
// can hold.
char32_t CharacterOfCp1252(unsigned char byte);

// Appends one Unicode character to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t character);

// Appends Windows-1252 `text` to `out` as UTF-8, each byte by CharacterOfCp1252.
void AppendUtf8FromCp1252(std::string& out, std::string_view text);

}  // namespace pollvane::chart
