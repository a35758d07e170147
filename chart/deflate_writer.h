#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pollvane::chart {

// A zlib stream (RFC 1950 around RFC 1951's deflate) made for pictures of flat colour. Where a
// general compressor searches its whole window, this one looks where such pictures repeat
// themselves: one pixel back (a run of one colour), one row back (the same as the row above) and
// one remembered earlier place with the same four bytes; it takes the longest of the three. That
// is a fraction of a general search's work, and on a chart it finds about as much.
class DeflateWriter {
public:
    // What a writer makes: a whole zlib stream, or one of the two parts that two writers make at
    // once from the two halves of the data. The first part has the stream's header and ends on a
    // byte's boundary (an empty stored block), the last part has the final block; neither has the
    // checksum, which the caller makes of both halves' Adler() (zlib's adler32_combine).
    enum class Part { Whole, First, Last };
    // `pixelBytes` and `rowBytes` are the two distances tried at every byte; 0 leaves one out.
    DeflateWriter(std::size_t pixelBytes, std::size_t rowBytes, Part part = Part::Whole);
    ~DeflateWriter();
    DeflateWriter(const DeflateWriter&) = delete;
    DeflateWriter& operator=(const DeflateWriter&) = delete;

    // Takes the next bytes of the stream (copied).
    void Add(const unsigned char* data, std::size_t size);

    // The most Reserve hands out at once, and the bytes past it that may be scribbled on.
    static constexpr std::size_t kMostReserved = std::size_t{1} << 17;
    static constexpr std::size_t kReserveSlack = 64;

    // Where the next `size` bytes (at most kMostReserved) may be written in place, saving Add's
    // copy; kReserveSlack bytes after them may be written too and are ignored. Commit then takes
    // them. Nothing else may come between the two calls.
    unsigned char* Reserve(std::size_t size);
    void Commit(std::size_t size);

    // Ends the stream and hands it over; the writer is then spent.
    std::string Finish();

    // Ends the stream and appends it to `to`, with room for `after` more bytes behind it, so that a
    // caller framing the stream grows `to` only once.
    void FinishInto(std::string& to, std::size_t after);
    // The Adler-32 of the bytes taken so far.
    std::uint32_t Adler() const { return adler_; }

private:
    void Tokenize(bool final);
    void Slide();
    void EndStream();
    void WriteBlock(bool last);

    struct Buffers;
    static std::unique_ptr<Buffers>& Spare();

    int near_;
    int far_;
    Part part_;
    std::unique_ptr<Buffers> buffers_;
    int position_ = 0;  // next window index to encode
    int end_ = 0;       // window index after the last byte added
    std::size_t tokenCount_ = 0;
    std::size_t outSize_ = 0;  // bytes of the stream written into the buffers' `out`
    std::uint32_t literalFrequency_[286] = {};
    std::uint32_t distanceFrequency_[31] = {};  // and the literals, counted where no code is
    std::uint32_t adler_ = 1;
    std::uint64_t bitBuffer_ = 0;  // bits not yet in a whole byte, already stored in `out` as one
    int bitCount_ = 0;
};

// The Adler-32 checksum of `size` bytes, continuing from `adler` (1 to start).
std::uint32_t Adler32(std::uint32_t adler, const unsigned char* data, std::size_t size);

}  // namespace pollvane::chart
