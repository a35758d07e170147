#pragma once

#include <cstddef>
#include <string_view>

namespace pollvane::server {

// One file of the editor page, built into the program (server/page/embed.cmake).
struct PageFile {
    std::string_view path;  // "/" for the page itself, "/app.js", "/style.css"
    std::string_view contentType;
    std::string_view body;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

// The headers every page file goes out with: the page runs its own script and style only, and
// the browser takes each file as the type it is sent as.
inline constexpr std::string_view kPageSecurityPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace pollvane::server
