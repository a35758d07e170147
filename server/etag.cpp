#include "server/etag.h"

#include <cstdint>

namespace pollvane::server {
namespace {

__extension__ typedef unsigned __int128 Hash128;

// FNV-1a with 128 bits: stable everywhere and cheap next to a render. A tag only validates a
// copy that its client already holds for the same address, so it needs no collision resistance
// against chosen inputs (the picture cache compares whole keys).
Hash128 Fnv1a128(std::string_view text) {
    const Hash128 prime = (Hash128{1} << 88) + 0x13B;
    Hash128 hash = (Hash128{0x6C62272E07BB0142} << 64) + 0x62B821756295C58D;
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= prime;
    }
    return hash;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string EntityTag(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    Hash128 hash = Fnv1a128(text);
    std::string tag(34, '"');
    for (int i = 32; i >= 1; --i, hash >>= 4) tag[static_cast<std::size_t>(i)] = kHex[static_cast<unsigned>(hash & 0xF)];
    return tag;
}

bool IfNoneMatchNames(std::string_view header, std::string_view tag) {
    if (Trimmed(header) == "*") return true;
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view candidate = Trimmed(header.substr(0, comma));
        if (candidate.substr(0, 2) == "W/") candidate.remove_prefix(2);
        if (candidate == tag) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace pollvane::server
