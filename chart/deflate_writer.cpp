#include "chart/deflate_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 code is compiled for itself and chosen at run time; the build stays at plain x86-64.
#include <immintrin.h>
#define POLLVANE_AVX2_ADLER 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define POLLVANE_NEON_ADLER 1
#endif

namespace pollvane::chart {
namespace {

constexpr int kWindow = 32768;        // the farthest a match may reach back
constexpr int kBuffer = 8 * kWindow;  // bytes kept; the more, the rarer a slide's copy
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
constexpr std::size_t kBlockTokens = 1 << 15;
constexpr int kEndOfBlock = 256;
constexpr std::size_t kMostKeptOut = std::size_t{1} << 18;  // a thread keeps no bigger stream buffer

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length code (0-28, for symbols 257-285) of every match length.
const std::array<std::uint8_t, kMaxMatch + 1>& LengthCodes() {
    static const auto codes = [] {
        std::array<std::uint8_t, kMaxMatch + 1> table{};
        for (int code = 0; code < 29; ++code) {
            const int last = std::min(kMaxMatch, kLengthBase[code] + (1 << kLengthExtra[code]) - 1);
            for (int length = kLengthBase[code]; length <= last; ++length) table[length] = static_cast<std::uint8_t>(code);
        }
        return table;
    }();
    return codes;
}

// The distance code (0-29) of distances 1 to 32768: two codes for every power of two.
int DistanceCode(int distance) {
    const unsigned x = static_cast<unsigned>(distance - 1);
    if (x < 4) return static_cast<int>(x);
    const int log = 31 - __builtin_clz(x);
    return 2 * log + static_cast<int>((x >> (log - 1)) & 1);
}

int DistanceExtra(int code) { return code < 4 ? 0 : code / 2 - 1; }

unsigned ReverseBits(unsigned code, int length) {
    unsigned reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
}

// Huffman code lengths for `count` symbols, none longer than `limit` bits. Codes deeper than the
// limit are folded up and shorter ones split until the code is complete again. Every code made is
// complete: a lone symbol gets a one-bit partner, as inflaters expect.
void BuildLengths(const std::uint32_t* frequency, int count, int limit, std::uint8_t* lengths) {
    std::fill(lengths, lengths + count, 0);
    std::array<std::uint16_t, 286> order;
    int used = 0;
    for (int symbol = 0; symbol < count; ++symbol)
        if (frequency[symbol] != 0) order[used++] = static_cast<std::uint16_t>(symbol);
    if (used < 2) {
        const int only = used == 1 ? order[0] : 0;
        lengths[only] = 1;
        lengths[only == 0 ? 1 : 0] = 1;
        return;
    }
    std::stable_sort(order.begin(), order.begin() + used,
                     [frequency](int a, int b) { return frequency[a] < frequency[b]; });

    // Huffman's merging with two queues: the leaves in order, and the merged nodes, which are
    // made in order of weight too. A node's parent always comes after it.
    std::array<std::uint64_t, 2 * 286> weight;
    std::array<std::uint16_t, 2 * 286> parent;
    for (int i = 0; i < used; ++i) weight[i] = frequency[order[i]];
    int leaf = 0, merged = used, next = used;
    const auto lightest = [&] {
        if (leaf < used && (merged == next || weight[leaf] <= weight[merged])) return leaf++;
        return merged++;
    };
    for (; next < 2 * used - 1; ++next) {
        const int a = lightest();
        const int b = lightest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<std::uint16_t>(next);
    }
    std::array<std::uint16_t, 2 * 286> depth;
    std::array<int, 16> perDepth{};  // leaves deeper than the limit are counted at it
    depth[2 * used - 2] = 0;
    for (int node = 2 * used - 3; node >= 0; --node) {
        depth[node] = static_cast<std::uint16_t>(depth[parent[node]] + 1);
        if (node < used) ++perDepth[std::min<int>(depth[node], limit)];
    }
    std::uint32_t kraft = 0;
    for (int bits = 1; bits <= limit; ++bits) kraft += static_cast<std::uint32_t>(perDepth[bits]) << (limit - bits);
    while (kraft > (1u << limit)) {
        --perDepth[limit];
        for (int bits = limit - 1; bits > 0; --bits) {
            if (perDepth[bits] != 0) {
                --perDepth[bits];
                perDepth[bits + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The rarest symbols take the longest codes.
    int symbol = 0;
    for (int bits = limit; bits > 0; --bits)
        for (int n = 0; n < perDepth[bits]; ++n) lengths[order[symbol++]] = static_cast<std::uint8_t>(bits);
}

// The canonical codes of the lengths, bit-reversed as deflate sends them.
void BuildCodes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
    int perLength[16] = {};
    for (int symbol = 0; symbol < count; ++symbol) ++perLength[lengths[symbol]];
    perLength[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (int bits = 1; bits < 16; ++bits) next[bits] = code = (code + perLength[bits - 1]) << 1;
    for (int symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = static_cast<std::uint16_t>(ReverseBits(next[lengths[symbol]]++, lengths[symbol]));
}

// How many of the first `limit` bytes at `here` equal those at `earlier`; the two may overlap.
int MatchLength(const unsigned char* here, const unsigned char* earlier, int limit) {
    int length = 0;
#if defined(__SSE2__)
    for (; length + 16 <= limit; length += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + length));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier + length));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFF;
        if (differ != 0) return length + __builtin_ctz(differ);
    }
#endif
    while (length + 8 <= limit) {
        std::uint64_t a, b;
        std::memcpy(&a, here + length, 8);
        std::memcpy(&b, earlier + length, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        if (a != b) return length + __builtin_clzll(a ^ b) / 8;
#else
        if (a != b) return length + __builtin_ctzll(a ^ b) / 8;
#endif
        length += 8;
    }
    while (length < limit && here[length] == earlier[length]) ++length;
    return length;
}

// A token: the symbol's index in WriteBlock's table (a literal byte, or 256 + a match's length)
// in its low 10 bits, the distance's code above them (kNoDistance for a literal), and the
// distance above that. Writing it then takes no branch on its kind: literals and matches
// alternate unpredictably.
constexpr int kNoDistance = 30;
constexpr std::uint32_t LiteralToken(unsigned byte) { return byte | kNoDistance << 10; }
std::uint32_t MatchToken(int length, int distance, int distanceCode) {
    return static_cast<std::uint32_t>(256 + length) | static_cast<std::uint32_t>(distanceCode) << 10 |
           static_cast<std::uint32_t>(distance) << 15;
}

// The stream's bits, least significant first, as locals of the loop that writes them: as members
// they would be reloaded after every store into the stream, which may alias anything.
struct BitSink {
    unsigned char* to;
    std::uint64_t buffer;
    int count;

    // Stores the whole buffer and keeps the bits of the last byte begun: no branch, and the
    // bytes behind are written over later. At most 48 bits at a time, so with at most 7 kept the
    // buffer never overflows; `to` needs room for 8 bytes.
    void Put(std::uint64_t bits, int bitCount) {
        buffer |= bits << count;
        count += bitCount;
        std::uint64_t bytes = buffer;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        bytes = __builtin_bswap64(bytes);
#endif
        std::memcpy(to, &bytes, 8);
        const int whole = count >> 3;
        to += whole;
        buffer >>= 8 * whole;
        count &= 7;
    }
};

// How many of the first 16 bytes at `here` equal those at `earlier`, without a branch: most
// places compared match for a few bytes or none, and a loop's exit would often be mispredicted.
int ShortMatch(const unsigned char* here, const unsigned char* earlier) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier));
    return __builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) | 0x10000u);
#else
    std::uint64_t a[2], b[2];
    std::memcpy(a, here, 16);
    std::memcpy(b, earlier, 16);
    const auto same = [](std::uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return x == 0 ? 8 : __builtin_clzll(x) / 8;
#else
        return x == 0 ? 8 : __builtin_ctzll(x) / 8;
#endif
    };
    const int first = same(a[0] ^ b[0]);
    return first < 8 ? first : 8 + same(a[1] ^ b[1]);
#endif
}

std::uint32_t Hash(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return (word * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

namespace {

constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::size_t kMostBeforeModulo = 5552;  // the most bytes before s2 could overflow

// The blocks of `blockBytes` each step takes in: s1 gains their sum, and s2 gains `blockBytes`
// times the s1 they start from plus their sum weighted `blockBytes` down to 1. Each vector path
// hands back those three sums for at most kMostBeforeModulo bytes.
struct AdlerSums {
    std::uint64_t sum, sumsBefore, weighted;
};

void AddAdlerSums(std::uint64_t& s1, std::uint64_t& s2, const AdlerSums& sums, std::size_t blocks, std::size_t blockBytes) {
    s2 = (s2 + s1 * blocks * blockBytes + blockBytes * sums.sumsBefore + sums.weighted) % kAdlerBase;
    s1 = (s1 + sums.sum) % kAdlerBase;
}

#if defined(POLLVANE_AVX2_ADLER)
__attribute__((target("avx2"))) std::uint64_t Total(__m256i v) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    std::uint64_t total = 0;
    for (const auto lane : lanes) total += lane;
    return total;
}

__attribute__((target("avx2"))) AdlerSums Avx2AdlerSums(const unsigned char* data, std::size_t blocks) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sums = zero, sumsBefore = zero, weighted = zero;
    for (std::size_t i = 0; i < blocks; ++i, data += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        sumsBefore = _mm256_add_epi32(sumsBefore, sums);
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(bytes, zero));
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const AdlerSums result{Total(sums), Total(sumsBefore), Total(weighted)};
    _mm256_zeroupper();  // before the legacy SSE code that follows
    return result;
}
#endif

#if defined(POLLVANE_NEON_ADLER)
AdlerSums NeonAdlerSums(const unsigned char* data, std::size_t blocks) {
    static const std::uint8_t kWeights[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const uint8x8_t first = vld1_u8(kWeights), last = vld1_u8(kWeights + 8);
    uint32x4_t sums = vdupq_n_u32(0), sumsBefore = sums, weighted = sums;
    for (std::size_t i = 0; i < blocks; ++i, data += 16) {
        const uint8x16_t bytes = vld1q_u8(data);
        sumsBefore = vaddq_u32(sumsBefore, sums);
        sums = vpadalq_u16(sums, vpaddlq_u8(bytes));
        weighted = vpadalq_u16(weighted, vmull_u8(vget_low_u8(bytes), first));
        weighted = vpadalq_u16(weighted, vmull_u8(vget_high_u8(bytes), last));
    }
    return {vaddlvq_u32(sums), vaddlvq_u32(sumsBefore), vaddlvq_u32(weighted)};
}
#endif

#if defined(__SSE2__)
AdlerSums Sse2AdlerSums(const unsigned char* data, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    const auto total = [](__m128i v) {
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    };
    __m128i sums = zero, sumsBefore = zero, weighted = zero;
    for (std::size_t i = 0; i < blocks; ++i, data += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        sumsBefore = _mm_add_epi32(sumsBefore, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
    }
    return {total(sums), total(sumsBefore), total(weighted)};
}
#endif

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const unsigned char* data, std::size_t size) {
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const auto vectors = [&](std::size_t blockBytes, AdlerSums (*sums)(const unsigned char*, std::size_t)) {
        while (size >= blockBytes) {
            const std::size_t blocks = std::min(size / blockBytes, kMostBeforeModulo / blockBytes);
            AddAdlerSums(s1, s2, sums(data, blocks), blocks, blockBytes);
            data += blocks * blockBytes;
            size -= blocks * blockBytes;
        }
    };
#if defined(POLLVANE_AVX2_ADLER)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) vectors(32, Avx2AdlerSums);
#endif
#if defined(POLLVANE_NEON_ADLER)
    vectors(16, NeonAdlerSums);
#elif defined(__SSE2__)
    vectors(16, Sse2AdlerSums);
#endif
    (void)vectors;
    while (size > 0) {
        const std::size_t n = std::min(size, kMostBeforeModulo);
        size -= n;
        for (std::size_t i = 0; i < n; ++i) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= kAdlerBase;
        s2 %= kAdlerBase;
    }
    return static_cast<std::uint32_t>(s2 << 16 | s1);
}

// A writer's big buffers. Each thread keeps the last ones for its next writer: fresh ones cost
// more in page faults than a picture's whole encoding.
struct DeflateWriter::Buffers {
    std::unique_ptr<unsigned char[]> window{new unsigned char[kBuffer + kReserveSlack]};
    // The last window index that began with each hash, or -1.
    std::unique_ptr<std::int32_t[]> head{new std::int32_t[kHashSize]};
    // Tokens as Token() makes them.
    std::unique_ptr<std::uint32_t[]> tokens{new std::uint32_t[kBlockTokens]};
    std::string out;  // grown ahead of each block
};

std::unique_ptr<DeflateWriter::Buffers>& DeflateWriter::Spare() {
    thread_local std::unique_ptr<Buffers> spare;
    return spare;
}

DeflateWriter::DeflateWriter(std::size_t pixelBytes, std::size_t rowBytes, Part part)
    : near_(pixelBytes <= kWindow ? static_cast<int>(pixelBytes) : 0),
      far_(rowBytes <= kWindow ? static_cast<int>(rowBytes) : 0),
      part_(part),
      buffers_(Spare() ? std::move(Spare()) : std::make_unique<Buffers>()) {
    std::fill(buffers_->head.get(), buffers_->head.get() + kHashSize, -1);
    auto& out = buffers_->out;
    if (out.size() < 2) out.resize(2);
    if (part == Part::Last) return;
    out[0] = '\x78';  // deflate with a 32 KiB window,
    out[1] = '\x01';  // the fastest level; 0x7801 is a multiple of 31
    outSize_ = 2;
}

DeflateWriter::~DeflateWriter() {
    if (buffers_->out.size() > kMostKeptOut) std::string().swap(buffers_->out);
    Spare() = std::move(buffers_);
}

void DeflateWriter::Add(const unsigned char* data, std::size_t size) {
    adler_ = Adler32(adler_, data, size);
    while (size > 0) {
        if (end_ == kBuffer) Slide();
        const auto n = std::min(size, static_cast<std::size_t>(kBuffer - end_));
        std::memcpy(buffers_->window.get() + end_, data, n);
        end_ += static_cast<int>(n);
        data += n;
        size -= n;
        Tokenize(false);
    }
}

unsigned char* DeflateWriter::Reserve(std::size_t size) {
    // After a slide the window holds a window's worth and a match's: the rest is free.
    static_assert(kMostReserved + kWindow + kMaxMatch + 1 <= kBuffer, "a slide makes room for the most reserved");
    if (size > static_cast<std::size_t>(kBuffer - end_)) Slide();
    return buffers_->window.get() + end_;
}

void DeflateWriter::Commit(std::size_t size) {
    unsigned char* const added = buffers_->window.get() + end_;
    adler_ = Adler32(adler_, added, size);
    end_ += static_cast<int>(size);
    Tokenize(false);
}

// The last block, the bits left in the buffer, and the checksum, all in `out`.
void DeflateWriter::EndStream() {
    Tokenize(true);
    WriteBlock(part_ != Part::First);
    auto& out = buffers_->out;
    if (out.size() < outSize_ + 16) out.resize(outSize_ + 16);
    auto* const start = reinterpret_cast<unsigned char*>(out.data());
    if (part_ == Part::First) {
        // An empty stored block, not the last: its three header bits, then zeros to the byte's
        // end, its length 0 and that length's complement. The last part goes on from there.
        BitSink sink{start + outSize_, bitBuffer_, bitCount_};
        sink.Put(0, 3);
        outSize_ = static_cast<std::size_t>(sink.to - start);
        bitCount_ = sink.count;
    }
    if (bitCount_ > 0) ++outSize_;  // the last byte begun, its bits already stored, zeros after them
    bitBuffer_ = 0;
    bitCount_ = 0;
    if (part_ == Part::First) {
        static constexpr unsigned char kEmptyLength[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(start + outSize_, kEmptyLength, 4);
        outSize_ += 4;
    }
    if (part_ != Part::Whole) return;
    for (int shift = 24; shift >= 0; shift -= 8) out[outSize_++] = static_cast<char>((adler_ >> shift) & 0xFF);
}

std::string DeflateWriter::Finish() {
    std::string stream;
    FinishInto(stream, 0);
    return stream;
}

void DeflateWriter::FinishInto(std::string& to, std::size_t after) {
    EndStream();
    to.reserve(to.size() + outSize_ + after);
    to.append(buffers_->out.data(), outSize_);
}

// Keeps the last window's worth of bytes before the next one to encode, at the window's start.
void DeflateWriter::Slide() {
    const int shift = position_ - kWindow;
    unsigned char* const window = buffers_->window.get();
    std::memmove(window, window + shift, static_cast<std::size_t>(end_ - shift));
    position_ -= shift;
    end_ -= shift;
    std::int32_t* const head = buffers_->head.get();
    for (std::size_t i = 0; i < kHashSize; ++i) head[i] = head[i] >= shift ? head[i] - shift : -1;
}

// Encodes what has been added, up to the last full match's worth unless this is the end.
void DeflateWriter::Tokenize(bool final) {
    // Locals, not members, in the loop: the token stores could alias the members, which the
    // compiler would then reload after each one.
    const auto& lengthCodes = LengthCodes();
    const int end = end_, near = near_, far = far_;
    const int stop = final ? end : end - kMaxMatch;
    // ShortMatch reads 16 bytes from where it is: at the stream's end, past it. What it finds
    // there is cut off by the limit; zeros, not an earlier picture's bytes, keep it defined.
    if (final) std::memset(buffers_->window.get() + end, 0, 16);
    const unsigned char* const window = buffers_->window.get();
    std::int32_t* const head = buffers_->head.get();
    std::uint32_t* const tokens = buffers_->tokens.get();
    int position = position_;
    std::size_t count = tokenCount_;
    const auto room = [&] {
        if (count < kBlockTokens) return;
        tokenCount_ = count;
        WriteBlock(false);
        count = 0;
    };
    const auto literal = [&](unsigned char byte) {
        room();
        tokens[count++] = LiteralToken(byte);
        ++literalFrequency_[byte];
        ++position;
    };
    while (position < stop) {
        const unsigned char* const here = window + position;
        const int limit = std::min(kMaxMatch, end - position);
        if (limit < 4) {  // the stream's last bytes
            literal(*here);
            continue;
        }
        // Each candidate's match over the first 16 bytes, found without a branch: a candidate
        // that is not there compares `here` with itself and counts as none.
        auto& slot = head[Hash(here)];
        const int hashed = slot;
        slot = position;
        const bool hasNear = (near != 0) & (near <= position), hasFar = (far != 0) & (far <= position);
        const bool hasHashed = (hashed >= 0) & (position - hashed <= kWindow);
        const int shortLimit = std::min(limit, 16);
        const int nearLength = hasNear ? std::min(ShortMatch(here, hasNear ? here - near : here), shortLimit) : 0;
        const int farLength = hasFar ? std::min(ShortMatch(here, hasFar ? here - far : here), shortLimit) : 0;
        const int hashedLength = hasHashed ? std::min(ShortMatch(here, hasHashed ? window + hashed : here), shortLimit) : 0;
        // The longest, the earlier candidate of equals: near, far, then the remembered place.
        int best = nearLength, distance = near;
        if (farLength > best) best = farLength, distance = far;
        if (hashedLength > best) best = hashedLength, distance = position - hashed;
        if (best == 16 && limit > 16) {
            // Long runs: measured in full, each candidate only where it can beat the best.
            best = 0;
            const auto consider = [&](int back) {
                const unsigned char* const earlier = here - back;
                if (best > 0 && (best >= limit || here[best] != earlier[best])) return;
                const int length = MatchLength(here, earlier, limit);
                if (length > best) best = length, distance = back;
            };
            if (nearLength == 16) consider(near);
            if (farLength == 16) consider(far);
            if (hashedLength == 16) consider(position - hashed);
        }
        // A literal or a match, chosen without a branch too.
        const bool match = best >= kMinMatch;
        const int distanceCode = DistanceCode(match ? distance : 1);
        room();
        tokens[count++] = match ? MatchToken(best, distance, distanceCode) : LiteralToken(*here);
        ++literalFrequency_[match ? 257 + lengthCodes[best] : *here];
        ++distanceFrequency_[match ? distanceCode : kNoDistance];
        position += match ? best : 1;
    }
    position_ = position;
    tokenCount_ = count;
}

// One block with codes made for its own tokens (RFC 1951, 3.2.7).
void DeflateWriter::WriteBlock(bool last) {
    // Room for the most a block can take: its codes' lengths, 48 bits a token, the end and the
    // 8 bytes a BitSink stores at once.
    const std::size_t room = outSize_ + 1024 + 6 * tokenCount_ + 8;
    auto& out = buffers_->out;
    if (out.size() < room) out.resize(std::max(room, 2 * out.size()));
    literalFrequency_[kEndOfBlock] = 1;
    std::uint8_t literalLengths[286], distanceLengths[30];
    BuildLengths(literalFrequency_, 286, 15, literalLengths);
    BuildLengths(distanceFrequency_, 30, 15, distanceLengths);  // not the literals' count behind them
    std::uint16_t literalCodes[286] = {}, distanceCodes[30] = {};
    BuildCodes(literalLengths, 286, literalCodes);
    BuildCodes(distanceLengths, 30, distanceCodes);
    int literalCount = 286, distanceCount = 30;
    while (literalCount > 257 && literalLengths[literalCount - 1] == 0) --literalCount;
    while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0) --distanceCount;

    // Both lists of lengths as one, in runs: 16 repeats the last length 3-6 times, 17 and 18
    // give 3-10 and 11-138 zeros.
    std::uint8_t lengths[286 + 30];
    std::copy(literalLengths, literalLengths + literalCount, lengths);
    std::copy(distanceLengths, distanceLengths + distanceCount, lengths + literalCount);
    const int total = literalCount + distanceCount;
    struct Run {
        std::uint8_t symbol, extra;
    };
    Run runs[286 + 30];
    int runCount = 0;
    std::uint32_t runFrequency[19] = {};
    const auto emit = [&](int symbol, int extra) {
        runs[runCount++] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra)};
        ++runFrequency[symbol];
    };
    for (int i = 0; i < total;) {
        const int value = lengths[i];
        int run = 1;
        while (i + run < total && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (int n; run >= 3; run -= n) {
                n = std::min(run, 138);
                if (n >= 11) emit(18, n - 11); else emit(17, n - 3);
            }
        } else {
            emit(value, 0);
            --run;
            for (int n; run >= 3; run -= n) {
                n = std::min(run, 6);
                emit(16, n - 3);
            }
        }
        for (; run > 0; --run) emit(value, 0);
    }
    std::uint8_t runLengths[19];
    std::uint16_t runCodes[19];
    BuildLengths(runFrequency, 19, 7, runLengths);
    BuildCodes(runLengths, 19, runCodes);
    int orderCount = 19;
    while (orderCount > 4 && runLengths[kCodeLengthOrder[orderCount - 1]] == 0) --orderCount;

    auto* const start = reinterpret_cast<unsigned char*>(out.data());
    BitSink sink{start + outSize_, bitBuffer_, bitCount_};
    sink.Put(last ? 1 : 0, 1);
    sink.Put(2, 2);  // codes of its own
    sink.Put(static_cast<unsigned>(literalCount - 257), 5);
    sink.Put(static_cast<unsigned>(distanceCount - 1), 5);
    sink.Put(static_cast<unsigned>(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i) sink.Put(runLengths[kCodeLengthOrder[i]], 3);
    static constexpr int kRunExtraBits[3] = {2, 3, 7};
    for (int i = 0; i < runCount; ++i) {
        const auto [symbol, extra] = runs[i];
        sink.Put(runCodes[symbol], runLengths[symbol]);
        if (symbol >= 16) sink.Put(extra, kRunExtraBits[symbol - 16]);
    }

    // Every literal's code, and every match length's code with its extra bits, in one table
    // (lengths after the 256 literals): a match is then one Put of its length's and its
    // distance's bits.
    const auto& lengthCodes = LengthCodes();
    std::uint32_t symbolBits[256 + kMaxMatch + 1];
    std::uint8_t symbolBitCount[256 + kMaxMatch + 1];
    for (int literal = 0; literal < 256; ++literal) {
        symbolBits[literal] = literalCodes[literal];
        symbolBitCount[literal] = literalLengths[literal];
    }
    for (int length = kMinMatch; length <= kMaxMatch; ++length) {
        const int code = lengthCodes[length];
        const int symbol = 257 + code;
        symbolBits[256 + length] = literalCodes[symbol] | static_cast<std::uint32_t>(length - kLengthBase[code]) << literalLengths[symbol];
        symbolBitCount[256 + length] = static_cast<std::uint8_t>(literalLengths[symbol] + kLengthExtra[code]);
    }
    // Each distance code's code and the number of its extra bits, and none for a literal.
    std::uint32_t distanceBits[kNoDistance + 1] = {};
    std::uint8_t distanceBitCount[kNoDistance + 1] = {}, distanceExtraAt[kNoDistance + 1] = {};
    std::uint16_t distanceBase[kNoDistance + 1] = {};
    for (int code = 0; code < kNoDistance; ++code) {
        distanceBits[code] = distanceCodes[code];
        distanceExtraAt[code] = distanceLengths[code];
        distanceBitCount[code] = static_cast<std::uint8_t>(distanceLengths[code] + DistanceExtra(code));
        distanceBase[code] = kDistanceBase[code];
    }
    const std::uint32_t* const tokens = buffers_->tokens.get();
    for (std::size_t i = 0; i < tokenCount_; ++i) {
        const std::uint32_t token = tokens[i];
        const std::uint32_t symbol = token & 0x3FF, code = token >> 10 & 0x1F, distance = token >> 15;
        const std::uint64_t distancePart =
            distanceBits[code] | std::uint64_t{distance - distanceBase[code]} << distanceExtraAt[code];
        sink.Put(symbolBits[symbol] | distancePart << symbolBitCount[symbol], symbolBitCount[symbol] + distanceBitCount[code]);
    }
    sink.Put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
    outSize_ = static_cast<std::size_t>(sink.to - start);
    bitBuffer_ = sink.buffer;
    bitCount_ = sink.count;

    tokenCount_ = 0;
    std::fill(std::begin(literalFrequency_), std::end(literalFrequency_), 0);
    std::fill(std::begin(distanceFrequency_), std::end(distanceFrequency_), 0);
}

}  // namespace pollvane::chart
