#include "chart/deflate_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pollvane::chart {
namespace {

constexpr int kWindow = 32768;        // the farthest a match may reach back
constexpr int kBuffer = 8 * kWindow;  // bytes kept; the more, the rarer a slide's copy
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 14;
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

std::uint32_t Hash(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return (word * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const unsigned char* data, std::size_t size) {
    constexpr std::uint32_t kBase = 65521;
    constexpr std::size_t kMostBeforeModulo = 5552;  // the most bytes before s2 could overflow
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#if defined(__SSE2__)
    // Sixteen bytes at a time: s1 gains their sum, and s2 gains 16 times the s1 they start from
    // plus their sum weighted 16 down to 1.
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    const auto total = [](__m128i v) {
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    };
    while (size >= 16) {
        const std::size_t blocks = std::min(size / 16, kMostBeforeModulo / 16);
        size -= blocks * 16;
        __m128i sums = zero, sumsBefore = zero, weighted = zero;
        for (std::size_t i = 0; i < blocks; ++i, data += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
        }
        s2 = (s2 + s1 * blocks * 16 + 16 * total(sumsBefore) + total(weighted)) % kBase;
        s1 = (s1 + total(sums)) % kBase;
    }
#endif
    while (size > 0) {
        const std::size_t n = std::min(size, kMostBeforeModulo);
        size -= n;
        for (std::size_t i = 0; i < n; ++i) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= kBase;
        s2 %= kBase;
    }
    return static_cast<std::uint32_t>(s2 << 16 | s1);
}

// A writer's big buffers. Each thread keeps the last ones for its next writer: fresh ones cost
// more in page faults than a picture's whole encoding.
struct DeflateWriter::Buffers {
    std::unique_ptr<unsigned char[]> window{new unsigned char[kBuffer + kReserveSlack]};
    // The last window index that began with each hash, or -1.
    std::unique_ptr<std::int32_t[]> head{new std::int32_t[kHashSize]};
    // A literal byte, or a match's length with its distance above 16 bits.
    std::unique_ptr<std::uint32_t[]> tokens{new std::uint32_t[kBlockTokens]};
    std::string out;  // grown ahead of each block
};

std::unique_ptr<DeflateWriter::Buffers>& DeflateWriter::Spare() {
    thread_local std::unique_ptr<Buffers> spare;
    return spare;
}

DeflateWriter::DeflateWriter(std::size_t pixelBytes, std::size_t rowBytes)
    : near_(pixelBytes <= kWindow ? static_cast<int>(pixelBytes) : 0),
      far_(rowBytes <= kWindow ? static_cast<int>(rowBytes) : 0),
      buffers_(Spare() ? std::move(Spare()) : std::make_unique<Buffers>()) {
    std::fill(buffers_->head.get(), buffers_->head.get() + kHashSize, -1);
    auto& out = buffers_->out;
    if (out.size() < 2) out.resize(2);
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
    WriteBlock(true);
    if (bitCount_ > 0) PutBits(0, (8 - bitCount_ % 8) % 8);
    auto& out = buffers_->out;
    if (out.size() < outSize_ + 16) out.resize(outSize_ + 16);
    for (; bitCount_ > 0; bitCount_ -= 8, bitBuffer_ >>= 8) out[outSize_++] = static_cast<char>(bitBuffer_ & 0xFF);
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
    const auto& lengthCodes = LengthCodes();
    const int stop = final ? end_ : end_ - kMaxMatch;
    const unsigned char* const window = buffers_->window.get();
    std::int32_t* const head = buffers_->head.get();
    std::uint32_t* const tokens = buffers_->tokens.get();
    while (position_ < stop) {
        const unsigned char* here = window + position_;
        const int limit = std::min(kMaxMatch, end_ - position_);
        int best = 0, distance = 0;
        const auto consider = [&](int back) {
            if (here[best] != here[best - back]) return;  // cannot be longer than the best so far
            const int length = MatchLength(here, here - back, limit);
            if (length > best) best = length, distance = back;
        };
        if (near_ != 0 && near_ <= position_) consider(near_);
        if (best < limit && far_ != 0 && far_ <= position_) consider(far_);
        if (best < limit && limit >= 4) {
            auto& slot = head[Hash(here)];
            const int earlier = slot;
            slot = position_;
            if (earlier >= 0 && position_ - earlier <= kWindow) consider(position_ - earlier);
        }
        if (tokenCount_ == kBlockTokens) WriteBlock(false);
        if (best >= kMinMatch) {
            tokens[tokenCount_++] = static_cast<std::uint32_t>(best) | static_cast<std::uint32_t>(distance) << 16;
            ++literalFrequency_[257 + lengthCodes[best]];
            ++distanceFrequency_[DistanceCode(distance)];
            position_ += best;
        } else {
            tokens[tokenCount_++] = *here;
            ++literalFrequency_[*here];
            ++position_;
        }
    }
}

void DeflateWriter::PutBits(std::uint64_t bits, int count) {
    bitBuffer_ |= bits << bitCount_;
    bitCount_ += count;
    if (bitCount_ >= 32) {
        char* to = buffers_->out.data() + outSize_;
        for (int i = 0; i < 4; ++i) to[i] = static_cast<char>((bitBuffer_ >> (8 * i)) & 0xFF);
        outSize_ += 4;
        bitBuffer_ >>= 32;
        bitCount_ -= 32;
    }
}

// One block with codes made for its own tokens (RFC 1951, 3.2.7).
void DeflateWriter::WriteBlock(bool last) {
    // Room for the most a block can take: its codes' lengths, 48 bits a token and the end.
    const std::size_t room = outSize_ + 1024 + 6 * tokenCount_;
    auto& out = buffers_->out;
    if (out.size() < room) out.resize(std::max(room, 2 * out.size()));
    literalFrequency_[kEndOfBlock] = 1;
    std::uint8_t literalLengths[286], distanceLengths[30];
    BuildLengths(literalFrequency_, 286, 15, literalLengths);
    BuildLengths(distanceFrequency_, 30, 15, distanceLengths);
    std::uint16_t literalCodes[286], distanceCodes[30];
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

    PutBits(last ? 1 : 0, 1);
    PutBits(2, 2);  // codes of its own
    PutBits(static_cast<unsigned>(literalCount - 257), 5);
    PutBits(static_cast<unsigned>(distanceCount - 1), 5);
    PutBits(static_cast<unsigned>(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i) PutBits(runLengths[kCodeLengthOrder[i]], 3);
    static constexpr int kRunExtraBits[3] = {2, 3, 7};
    for (int i = 0; i < runCount; ++i) {
        const auto [symbol, extra] = runs[i];
        PutBits(runCodes[symbol], runLengths[symbol]);
        if (symbol >= 16) PutBits(extra, kRunExtraBits[symbol - 16]);
    }

    const auto& lengthCodes = LengthCodes();
    const std::uint32_t* const tokens = buffers_->tokens.get();
    for (std::size_t i = 0; i < tokenCount_; ++i) {
        const std::uint32_t token = tokens[i];
        const int length = static_cast<int>(token & 0xFFFF);
        const int distance = static_cast<int>(token >> 16);
        if (distance == 0) {
            PutBits(literalCodes[length], literalLengths[length]);
            continue;
        }
        const int lengthCode = lengthCodes[length];
        const int distanceCode = DistanceCode(distance);
        const int lengthSymbol = 257 + lengthCode;
        std::uint64_t bits = literalCodes[lengthSymbol];
        int count = literalLengths[lengthSymbol];
        bits |= std::uint64_t(length - kLengthBase[lengthCode]) << count;
        count += kLengthExtra[lengthCode];
        PutBits(bits, count);
        bits = distanceCodes[distanceCode];
        count = distanceLengths[distanceCode];
        bits |= std::uint64_t(distance - kDistanceBase[distanceCode]) << count;
        count += DistanceExtra(distanceCode);
        PutBits(bits, count);
    }
    PutBits(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);

    tokenCount_ = 0;
    std::fill(std::begin(literalFrequency_), std::end(literalFrequency_), 0);
    std::fill(std::begin(distanceFrequency_), std::end(distanceFrequency_), 0);
}

}  // namespace pollvane::chart
