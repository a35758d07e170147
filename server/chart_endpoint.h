#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/description.h"
#include "chart/link_form.h"
#include "server/link_memo.h"
#include "server/picture_cache.h"

namespace pollvane::chart {
class GlyphOutlines;
namespace text {
class TextShaper;
class CairoGlyphs;
}  // namespace text
}  // namespace pollvane::chart

namespace pollvane::server {

// What every picture's texts are shaped and drawn with: made once at start, before the first
// request, and then only read by every render thread at once.
struct PictureText {
    const chart::text::TextShaper& shaper;
    const chart::text::CairoGlyphs& glyphs;    // PNG
    const chart::GlyphOutlines& outlines;      // SVG, for texts outside Windows-1252
};

// What /chart answers, with no HTTP library in sight: the query turns into a chart description,
// the description into a picture (drawn, or found in the cache) or into the reasons it cannot
// be drawn.

struct Answer {
    enum class Kind {
        Picture,      // 200, the picture (or its image map) with its tag
        NotModified,  // 304: the client's copy (its If-None-Match) is this picture; the body is
                      // the picture, whose length the 304 states but does not send
        Validation,   // 200, text: one line per problem, none when the request would draw
        BadRequest,   // 400, text: the first problem
        Busy,         // 503: the picture could not be drawn now; try again
    };
    Kind kind = Kind::Busy;
    std::string_view contentType;  // empty for NotModified and Busy
    std::shared_ptr<const std::string> body;
    // Picture and NotModified: the link as read, for its picture's tag (entityTag) and the
    // decorations the picture is drawn without (warnings: one line each in chof=validate's words,
    // printable ASCII, at most kMaxWarnings).
    LinkMemo::Reading link;
};

// A link of unreadable decorations names no more of them than this in its answer's headers;
// chof=validate lists them all.
constexpr std::size_t kMaxWarnings = 16;

// A picture still to be drawn: what a render thread needs, and what to file it under.
struct RenderTask {
    chart::ChartDescription chart;
    LinkMemo::Reading link;  // its format, what to file it under, its tag and warnings
    // The client holds the picture already: it is drawn only for its length (the cache had
    // lost it), and the answer is NotModified.
    bool notModified = false;
    std::int64_t Pixels() const { return std::int64_t{chart.width} * chart.height; }
};

class ChartEndpoint {
public:
    // `text` must outlive the endpoint. Its fingerprint is part of every cache key and entity
    // tag: replicas with other font files or another HarfBuzz draw other bytes, and neither a
    // shared cache nor a client may take one's picture for the other's.
    ChartEndpoint(const chart::LinkLimits& limits, std::size_t cacheBytes, PictureText text);

    // Everything that needs no drawing: problems, validation, a picture in the cache (NotModified
    // when `ifNoneMatch`, the header's value or empty, names it). Otherwise the task to draw.
    // Cheap: linear in the query's length, and a link whose picture was found before is not read
    // again. Throws only std::bad_alloc.
    // `admission` names what let the link in (the signature keys that checked it, say; 0 when
    // nothing is checked): Recall trusts a link it remembers under the same admission only.
    struct Prepared {
        std::optional<Answer> answer;
        std::optional<RenderTask> task;
    };
    Prepared Prepare(std::string_view query, std::string_view ifNoneMatch, std::uint64_t admission = 0);

    // The answer from the cache for a link whose exact text Prepare has answered from the cache
    // before under the same `admission`, while its picture is still there; nullopt otherwise,
    // and nothing counted (Prepare follows). No reading, no check: a hit's cost is two lookups.
    // Throws only std::bad_alloc.
    std::optional<Answer> Recall(std::string_view query, std::string_view ifNoneMatch, std::uint64_t admission = 0);

    // Draws the task's picture, files it in the cache and answers with it; Busy when drawing
    // fails (out of memory, say). Safe on several threads at once; never throws.
    Answer Render(const RenderTask& task) noexcept;

    const PictureCache& Cache() const { return cache_; }
    // The fonts' fingerprint that every key and tag holds.
    const std::string& Fingerprint() const { return fingerprint_; }

private:
    const chart::LinkLimits limits_;
    const PictureText text_;
    const std::string fingerprint_;
    PictureCache cache_;
    LinkMemo links_;  // the links answered from the cache, as read
};

}  // namespace pollvane::server
