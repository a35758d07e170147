#include "core/website_code.h"

#include <string_view>

namespace pollvane {

std::string BuildWebsiteCode(const std::string& link) {
    constexpr std::string_view prefix = "<img src=\"";
    constexpr std::string_view suffix = "\" alt=\"Sample chart\" />";
    constexpr std::string_view ampersand = "&amp;";
    constexpr std::string_view quote = "&quot;";

    std::size_t escapedSize = link.size();
    for (const char c : link) {
        if (c == '&') escapedSize += ampersand.size() - 1;
        else if (c == '"') escapedSize += quote.size() - 1;
    }

    std::string code;
    code.reserve(prefix.size() + escapedSize + suffix.size());
    code += prefix;
    std::size_t done = 0;
    for (std::size_t at = link.find_first_of("&\""); at != std::string::npos;
         at = link.find_first_of("&\"", done)) {
        code.append(link, done, at - done).append(link[at] == '&' ? ampersand : quote);
        done = at + 1;
    }
    code.append(link, done, std::string::npos);
    code += suffix;
    return code;
}

}  // namespace pollvane
