#pragma once

#include <string>
#include <string_view>

namespace pollvane::server {

// A strong entity tag ("..." with 32 hex digits) for `text`: the same text always gives the same
// tag, in every process and on every replica, so that a cache in front of several servers keeps
// its copies valid across them.
std::string EntityTag(std::string_view text);

// Whether an If-None-Match header value names `tag`: "*", or a comma-separated list of tags,
// weak ones ("W/...") included, as a GET's validation compares them.
bool IfNoneMatchNames(std::string_view header, std::string_view tag);

}  // namespace pollvane::server
