#include "core/website_code.h"

#include "core/byte_escape.h"

namespace pollvane {

std::string BuildWebsiteCode(const std::string& link) {
    constexpr std::string_view prefix = "<img src=\"";
    constexpr std::string_view suffix = "\" alt=\"Sample chart\" />";
    static const detail::ByteEscaper<2> escaper(
        std::array{detail::ByteEscape{'&', "&amp;"}, detail::ByteEscape{'"', "&quot;"}});

    std::string code;
    code.reserve(prefix.size() + escaper.EscapedSize(link) + suffix.size());
    code += prefix;
    escaper.Append(code, link);
    code += suffix;
    return code;
}

}  // namespace pollvane
