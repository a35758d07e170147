#pragma once

// The editor's form and answers as its tests and its fuzz target read and write them.

#include <optional>
#include <string>
#include <string_view>

namespace pollvane::testing {

// `text` as a form field's name or value: letters and digits as they are, every other byte %XX.
inline std::string FormEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// The value of a string member of an answer, wherever it stands; nothing when it is absent. The
// answers escape only ASCII, as \" \\ and \u00XX; a string that does not end throws.
inline std::optional<std::string> JsonText(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\":\"";
    auto at = json.find(marker);
    if (at == std::string::npos) return std::nullopt;
    std::string out;
    for (at += marker.size(); json.at(at) != '"'; ++at) {
        if (json[at] != '\\') {
            out += json[at];
        } else if (json.at(at + 1) == 'u') {
            out += static_cast<char>(std::stoi(json.substr(at + 2, 4), nullptr, 16));
            at += 5;
        } else {
            out += json.at(++at);
        }
    }
    return out;
}

}  // namespace pollvane::testing
