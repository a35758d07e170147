#include "chart/straight_rows.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#if defined(__x86_64__) && defined(__GNUC__)
// The vector paths are compiled for their own instruction sets and chosen at run time: the build
// itself stays at plain x86-64.
#include <immintrin.h>
#define POLLVANE_X86_ROWS 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define POLLVANE_NEON_ROWS 1
#endif
#endif

namespace pollvane::chart::detail {
namespace {

// The reference every other path must agree with, byte for byte.
template <bool alpha>
void PortableRow(const unsigned char* source, int width, unsigned char* to) {
    for (int x = 0; x < width; ++x, source += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source, 4);
        const unsigned a = alpha ? pixel >> 24 : 255;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (a == 255) {  // most pixels: the bytes reordered, in one store
            const std::uint32_t bytes = __builtin_bswap32(pixel) >> 8 | 0xFF000000u;  // R G B A
            std::memcpy(to, &bytes, 4);
            to += alpha ? 4 : 3;
            continue;
        }
#endif
        // Premultiplied channels back to straight ones, rounded.
        const auto straight = [&](unsigned c) { return a == 255 ? c : a == 0 ? 0 : (c * 255 + a / 2) / a; };
        *to++ = static_cast<unsigned char>(straight((pixel >> 16) & 0xFF));
        *to++ = static_cast<unsigned char>(straight((pixel >> 8) & 0xFF));
        *to++ = static_cast<unsigned char>(straight(pixel & 0xFF));
        if (alpha) *to++ = static_cast<unsigned char>(a);
    }
}

void Portable(const unsigned char* source, int width, bool alpha, unsigned char* to) {
    if (alpha)
        PortableRow<true>(source, width, to);
    else
        PortableRow<false>(source, width, to);
}

#if defined(POLLVANE_X86_ROWS)
// A pixel's bytes in memory are B G R A: within each group of four, R G B (A) in front.
#define POLLVANE_RGB_ORDER 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1
#define POLLVANE_RGBA_ORDER 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15

// Vectors whose pixels are not all opaque go the portable way: its division is the rounding.
__attribute__((target("ssse3"))) void Ssse3(const unsigned char* source, int width, bool alpha, unsigned char* to) {
    int x = 0;
    if (!alpha) {
        const __m128i order = _mm_setr_epi8(POLLVANE_RGB_ORDER);
        for (; x + 8 <= width; x += 8, source += 32, to += 24) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(a, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm_shuffle_epi8(b, order));
        }
    } else {
        const __m128i order = _mm_setr_epi8(POLLVANE_RGBA_ORDER);
        const __m128i notAlpha = _mm_set1_epi32(0x00FFFFFF);
        const __m128i ones = _mm_set1_epi32(-1);
        for (; x + 4 <= width; x += 4, source += 16, to += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, notAlpha), ones)) == 0xFFFF)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, order));
            else
                PortableRow<true>(source, 4, to);
        }
    }
    Portable(source, width - x, alpha, to);
}

__attribute__((target("avx2"))) void Avx2(const unsigned char* source, int width, bool alpha, unsigned char* to) {
    int x = 0;
    if (!alpha) {
        // Each 128-bit lane shuffles its four pixels into its first 12 bytes; the permutation
        // then closes the gap between the lanes.
        const __m256i order = _mm256_setr_epi8(POLLVANE_RGB_ORDER, POLLVANE_RGB_ORDER);
        const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
        for (; x + 16 <= width; x += 16, source += 64, to += 48) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(a, order), together));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 24),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(b, order), together));
        }
    } else {
        const __m256i order = _mm256_setr_epi8(POLLVANE_RGBA_ORDER, POLLVANE_RGBA_ORDER);
        const __m256i notAlpha = _mm256_set1_epi32(0x00FFFFFF);
        const __m256i ones = _mm256_set1_epi32(-1);
        for (; x + 8 <= width; x += 8, source += 32, to += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, notAlpha), ones)) == -1)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_shuffle_epi8(v, order));
            else
                PortableRow<true>(source, 8, to);
        }
    }
    // The compiler leaves the upper halves dirty before a tail call: legacy SSE code after it (the
    // rest of the row, the deflater) would then pay for every instruction.
    _mm256_zeroupper();
    Ssse3(source, width - x, alpha, to);
}
#undef POLLVANE_RGB_ORDER
#undef POLLVANE_RGBA_ORDER
#endif

#if defined(POLLVANE_NEON_ROWS)
void Neon(const unsigned char* source, int width, bool alpha, unsigned char* to) {
    int x = 0;
    for (; x + 16 <= width; x += 16, source += 64) {
        const uint8x16x4_t bgra = vld4q_u8(source);
        if (!alpha) {
            vst3q_u8(to, uint8x16x3_t{{bgra.val[2], bgra.val[1], bgra.val[0]}});
            to += 48;
            continue;
        }
        if (vminvq_u8(bgra.val[3]) == 255)
            vst4q_u8(to, uint8x16x4_t{{bgra.val[2], bgra.val[1], bgra.val[0], bgra.val[3]}});
        else
            PortableRow<true>(source, 16, to);
        to += 64;
    }
    Portable(source, width - x, alpha, to);
}
#endif

}  // namespace

bool RowPathRuns(RowPath path) {
    switch (path) {
    case RowPath::kPortable:
        return true;
#if defined(POLLVANE_X86_ROWS)
    case RowPath::kSsse3:
        return __builtin_cpu_supports("ssse3");
    case RowPath::kAvx2:
        return __builtin_cpu_supports("avx2");
#endif
#if defined(POLLVANE_NEON_ROWS)
    case RowPath::kNeon:
        return true;
#endif
    default:
        return false;
    }
}

RowPath FastestRowPath() {
    static const RowPath fastest = [] {
        for (const RowPath path : {RowPath::kAvx2, RowPath::kNeon, RowPath::kSsse3})
            if (RowPathRuns(path)) return path;
        return RowPath::kPortable;
    }();
    return fastest;
}

void StraightRow(RowPath path, const unsigned char* source, int width, bool alpha, unsigned char* to) {
    switch (path) {
#if defined(POLLVANE_X86_ROWS)
    case RowPath::kSsse3:
        return Ssse3(source, width, alpha, to);
    case RowPath::kAvx2:
        return Avx2(source, width, alpha, to);
#endif
#if defined(POLLVANE_NEON_ROWS)
    case RowPath::kNeon:
        return Neon(source, width, alpha, to);
#endif
    default:
        return Portable(source, width, alpha, to);
    }
}

}  // namespace pollvane::chart::detail
