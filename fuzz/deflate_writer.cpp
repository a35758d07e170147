// The picture deflater against zlib's inflater: every stream it writes inflates back to exactly
// the bytes that went in, and its Adler-32 is zlib's.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "chart/deflate_writer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    // The two distances the writer tries, the size of the pieces it is handed, and how often the
    // rest is repeated: repeats reach long matches, slides of the window and full blocks.
    const std::size_t pixelBytes = source.Byte() % 6;
    const std::size_t rowBytes = static_cast<std::uint16_t>(source.Int32()) % 40000;
    const std::size_t piece = 1 + static_cast<std::uint16_t>(source.Int32());
    const std::size_t repeats = 1 + std::size_t{source.Byte()};
    // Pieces copied in by Add, or written in place between Reserve and Commit as the PNG writer
    // does, each with its slack scribbled on.
    const bool inPlace = (source.Byte() & 1) != 0;
    std::string input;
    for (std::size_t i = 0; i < repeats; ++i) {
        input += source.Rest();
        if (i % 2 == 1 && !input.empty()) input.back() = static_cast<char>(i);  // no two repeats alike
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());

    chart::DeflateWriter writer(pixelBytes, rowBytes);
    const std::size_t inPlacePiece = std::min(piece, chart::DeflateWriter::kMostReserved);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min(inPlace ? inPlacePiece : piece, input.size() - at);
        if (inPlace) {
            unsigned char* to = writer.Reserve(n);
            std::memcpy(to, bytes + at, n);
            std::memset(to + n, 0xA5, chart::DeflateWriter::kReserveSlack);
            writer.Commit(n);
        } else {
            writer.Add(bytes + at, n);
        }
        at += n;
    }
    std::string stream = "framed:";
    writer.FinishInto(stream, 0);
    Check(stream.compare(0, 7, "framed:") == 0, "FinishInto appends after what the string held");
    stream.erase(0, 7);

    std::string inflated(input.size() + 1, '\0');
    uLongf inflatedSize = static_cast<uLongf>(inflated.size());
    const int result = uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                                  reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
    Check(result == Z_OK, "zlib inflates the stream to its end, its checksum included");
    Check(std::string_view(inflated.data(), inflatedSize) == input, "the stream holds exactly the bytes added");

    const auto reference = adler32(adler32(0, nullptr, 0), bytes, static_cast<uInt>(input.size()));
    Check(chart::Adler32(1, bytes, input.size()) == reference, "Adler-32 as zlib computes it");
    return 0;
}
