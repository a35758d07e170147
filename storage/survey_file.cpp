#include "storage/survey_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/text.h"

namespace pollvane {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Gathers the many small pieces of a survey into few writes; a long text goes straight through.
class LineWriter {
public:
    explicit LineWriter(OutputFile& file) : file_(file) { pending_.reserve(kChunkSize); }

    void Text(const std::string& text) {
        // The file's line ends are CR CR LF because every LF sent reaches the file as CR LF; an LF
        // inside a text follows the same rule. The search goes a window at a time and the window
        // is sent before the next, so a long text is written from the cache the search has just
        // filled instead of being read from memory twice.
        constexpr std::size_t window = 16 * kChunkSize;
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at != end) {
            const std::size_t size = std::min(window, static_cast<std::size_t>(end - at));
            const auto* lf = static_cast<const char*>(std::memchr(at, '\n', size));
            if (!lf) {
                Put(at, size);
                at += size;
                continue;
            }
            Put(at, static_cast<std::size_t>(lf - at));
            Put("\r\n", 2);
            at = lf + 1;
        }
        EndLine();
    }

    void Integer(std::int32_t value) {
        const auto digits = FormatInteger(value);
        Put(digits.data(), digits.size());
        EndLine();
    }

    void Finish() {
        Drain();
        if (!file_.Flush()) Fail();
    }

private:
    void EndLine() { Put("\r\r\n", 3); }

    void Put(const char* data, std::size_t size) {
        if (pending_.size() + size > kChunkSize) {
            Drain();
            if (size >= kChunkSize) return Send(data, size);
        }
        pending_.append(data, size);
    }

    void Drain() {
        if (pending_.empty()) return;
        Send(pending_.data(), pending_.size());
        pending_.clear();
    }

    void Send(const char* data, std::size_t size) {
        if (!file_.Write(data, size)) Fail();
    }

    [[noreturn]] void Fail() const { throw FileError(FileError::Kind::DiskFull, file_.Path()); }

    OutputFile& file_;
    std::string pending_;
};

// Splits the data of a survey file into lines: the data ends at the end of the file or at the
// first Ctrl-Z, and a line runs up to the next LF.
class LineReader {
public:
    explicit LineReader(InputFile& file) : file_(file), buffer_(new char[kChunkSize]) {}

    // Replaces `line` with the next line, without its LF and with every CR and NUL removed.
    // An exhausted file gives empty lines. On a failed read `line` is left empty.
    void Next(std::string& line) {
        Fill(line);
        Trim(line);
    }

private:
    void Fill(std::string& line) {
        line.clear();
        for (;;) {
            if (begin_ == end_ && !Refill(line)) return;
            const char* const start = buffer_.get() + begin_;
            const char* const stop = buffer_.get() + end_;
            const char* const lf = FirstOf(start, stop, '\n');
            const char* const eof = FirstOf(start, lf, 0x1A);
            Append(line, start, eof);
            if (eof != lf) {
                ended_ = true;
                begin_ = end_ = 0;
                return;
            }
            if (lf != stop) {
                begin_ = static_cast<std::size_t>(lf + 1 - buffer_.get());
                return;
            }
            begin_ = end_ = 0;
            MakeRoom(line);
            // A sparse file's holes are zeros, which the line drops: they need not be read.
            file_.SkipHole();
        }
    }

    // The line goes on past this chunk. Its room grows from what has been read, never from what
    // the file claims is left: a size can be wrong (a sparse file, a file that changes as it is
    // read, a device), and a wrong one must not ask for terabytes. Without a claim the room
    // doubles. A claim that more is coming lets it grow up to eight times, and ends the step
    // where the file ends once that is within eight times the line: each regrowth copies the line into fresh memory,
    // and for a long line with a true size the copies and first touches cost more than the read
    // itself. The last regrowth then comes while the line holds at most half of it, so the peak
    // stays near the line. A claim of less than the line again ends the step at the claimed end,
    // with at least a quarter more: a file that keeps growing must not cost a copy a chunk.
    void MakeRoom(std::string& line) {
        const std::size_t size = line.size(), room = line.capacity() - size;
        if (room >= kChunkSize) return;
        const auto rest = file_.RemainingHint();
        if (rest > 0 && rest <= room) return;
        std::size_t step = std::max(size, kChunkSize);
        if (rest > 0 && rest <= step)
            step = std::max({static_cast<std::size_t>(rest), size / 4, kChunkSize});
        else if (rest > step)
            step = rest <= std::uint64_t{8} * step ? static_cast<std::size_t>(rest) : 7 * step;
        // A string's own reserve rounds up to twice its room; a fresh one takes the size asked.
        std::string grown;
        grown.reserve(size + step);
        grown.append(line);
        line.swap(grown);
    }

    // Gives back the room of a line that ended well before the file (at a Ctrl-Z, or with more
    // lines after it), or that the string held from before, so that a record keeps at most half
    // as much again as its texts hold, plus a chunk. The copy this makes is linear; a line that
    // the file's size foretold ends within a quarter of its room and is left alone.
    static void Trim(std::string& line) {
        if (line.capacity() - line.size() > line.size() / 2 + kChunkSize) line.shrink_to_fit();
    }

    bool Refill(std::string& line) {
        if (ended_) return false;
        const auto got = file_.Read(buffer_.get(), kChunkSize);
        if (!got) {
            line.clear();
            Trim(line);
            throw FileError(FileError::Kind::Generic, file_.Path());
        }
        if (*got == 0) ended_ = true;
        begin_ = 0;
        end_ = *got;
        return !ended_;
    }

    // Appends [begin, end) without its CRs and NULs.
    static void Append(std::string& line, const char* begin, const char* end) {
        // A CR comes only at the line's end in files we wrote: everything before the first CR or
        // NUL is kept whole, and only what follows is filtered byte by byte.
        const char* const firstDropped = FirstOf(begin, FirstOf(begin, end, '\r'), '\0');
        const auto filterFrom = line.size() + static_cast<std::size_t>(firstDropped - begin);
        line.append(begin, end);
        line.erase(std::remove_if(line.begin() + static_cast<std::ptrdiff_t>(filterFrom), line.end(),
                                  [](char c) { return c == '\r' || c == '\0'; }),
                   line.end());
    }

    // The first `c` in [begin, end), or end.
    static const char* FirstOf(const char* begin, const char* end, char c) {
        const auto* found = static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
        return found ? found : end;
    }

    InputFile& file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool ended_ = false;
};

}  // namespace

void WriteSurveyFile(OutputFile& file, const SurveyRecord& survey) {
    LineWriter out(file);
    out.Text(survey.question);
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        out.Text(survey.answers[slot]);
        out.Integer(survey.percents[slot]);
    }
    out.Integer(survey.sizeX);
    out.Integer(survey.sizeY);
    out.Finish();
}

void ReadSurveyFile(InputFile& file, SurveyRecord& survey) {
    LineReader in(file);
    std::string number;
    const auto readInteger = [&](std::int32_t& field) {
        in.Next(number);
        field = ReadInteger(number).value;
    };
    in.Next(survey.question);
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        in.Next(survey.answers[slot]);
        readInteger(survey.percents[slot]);
    }
    readInteger(survey.sizeX);
    readInteger(survey.sizeY);
}

}  // namespace pollvane
