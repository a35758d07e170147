#pragma once

// Replacing single bytes by short texts in one pass: the engine behind ReplaceAll's one-byte
// patterns and the website code's escaping. Internal to core/.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pollvane::detail {

// A byte and the text, at most eight bytes long, that takes its place (possibly empty).
struct ByteEscape {
    char byte;
    std::string_view text;
};

// Escapes N distinct bytes. Nothing is called per match: the text goes through 64 bytes at a
// time, each block tested for all N bytes at once, the result is gathered in a small buffer that
// stays in the cache, and every copy has a fixed size, running into slack the next one
// overwrites. The replacement texts are copied at construction, so they may point anywhere, even
// into the text being escaped.
template <std::size_t N>
class ByteEscaper {
public:
    explicit ByteEscaper(const std::array<ByteEscape, N>& escapes) {
        for (std::size_t i = 0; i < N; ++i) {
            bytes_[i] = escapes[i].byte;
            patterns_[i] = 0x0101010101010101u * static_cast<unsigned char>(escapes[i].byte);
            sizes_[i] = escapes[i].text.size();
            if (!escapes[i].text.empty())
                std::memcpy(&texts_[i], escapes[i].text.data(), escapes[i].text.size());
        }
    }

    // The size of `text` once escaped.
    std::size_t EscapedSize(std::string_view text) const {
        // In blocks of 240, so that each partial count fits a byte: the compiler can then compare
        // sixteen bytes at a time.
        constexpr std::size_t blockSize = 240;
        std::size_t size = text.size(), at = 0;
        for (; text.size() - at >= blockSize; at += blockSize) {
            for (std::size_t i = 0; i < N; ++i) {
                unsigned char count = 0;
                for (std::size_t j = at; j < at + blockSize; ++j)
                    count = static_cast<unsigned char>(count + (text[j] == bytes_[i]));
                size = size - count + count * sizes_[i];
            }
        }
        for (; at < text.size(); ++at) {
            if (const std::size_t i = Index(text[at]); i < N) size = size - 1 + sizes_[i];
        }
        return size;
    }

    // Appends `text` to `out`, escaped.
    void Append(std::string& out, std::string_view text) const {
        constexpr std::size_t stageSize = 16 * 1024;
        char stage[stageSize + 64 * 8 + 64];  // a block's worst case and one copy's overrun
        char* staged = stage;
        const char* at = text.data();  // everything before `at` is in `out` or staged
        const char* const end = at + text.size();
        // A copy reads 64 bytes from `at`, which may lie one block ahead: stop two blocks short.
        for (const char* block = at; end - block >= 128; block += 64) {
            for (std::uint64_t matches = MatchMask(block); matches != 0; matches &= matches - 1) {
                const char* const match = block + __builtin_ctzll(matches);
                const std::size_t which = Index(*match);
                std::memcpy(staged, at, 64);
                staged += match - at;
                std::memcpy(staged, &texts_[which], 8);
                staged += sizes_[which];
                at = match + 1;
            }
            std::memcpy(staged, at, 64);
            staged += block + 64 - at;
            at = block + 64;
            if (staged - stage >= static_cast<std::ptrdiff_t>(stageSize)) {
                out.append(stage, static_cast<std::size_t>(staged - stage));
                staged = stage;
            }
        }
        out.append(stage, static_cast<std::size_t>(staged - stage));
        for (; at != end; ++at) {
            const std::size_t which = Index(*at);
            if (which < N) out.append(reinterpret_cast<const char*>(&texts_[which]), sizes_[which]);
            else out += *at;
        }
    }

private:
    std::size_t Index(char c) const {
        std::size_t i = 0;
        while (i < N && bytes_[i] != c) ++i;
        return i;
    }

    // Bit i is set when p[i] is one of the escaped bytes, for the 64 bytes at p. Eight bytes to a
    // word: a byte of `x` is zero exactly where it matched, the arithmetic raises its top bit
    // without a carry reaching the next byte, and the multiply gathers the eight top bits into one
    // byte.
    std::uint64_t MatchMask(const char* p) const {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
        const auto zeroBytes = [](std::uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
        std::uint64_t mask = 0;
        for (int word = 0; word < 8; ++word) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p + 8 * word, 8);
            std::uint64_t hits = 0;
            for (const std::uint64_t pattern : patterns_) hits |= zeroBytes(bytes ^ pattern);
            mask |= ((hits >> 7) * 0x0102040810204080u >> 56) << (8 * word);
        }
        return mask;
    }

    std::array<char, N> bytes_{};
    std::array<std::uint64_t, N> patterns_{};  // each byte repeated through a word
    std::array<std::size_t, N> sizes_{};
    std::array<std::uint64_t, N> texts_{};  // each replacement's bytes, zero-padded to eight
};

}  // namespace pollvane::detail
