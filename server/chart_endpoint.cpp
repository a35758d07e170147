#include "server/chart_endpoint.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "chart/cairo_painter.h"
#include "chart/image_map.h"
#include "chart/layout.h"
#include "chart/svg.h"
#include "chart/text/text_shaper.h"
#include "server/etag.h"
#include "version.h"

namespace pollvane::server {
namespace {

constexpr std::string_view kPngType = "image/png";
constexpr std::string_view kSvgType = "image/svg+xml";
constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

std::string_view FormatName(chart::OutputFormat format) {
    if (format == chart::OutputFormat::Json) return "json";
    return format == chart::OutputFormat::Svg ? "svg" : "png";
}

std::string_view ContentType(chart::OutputFormat format) {
    if (format == chart::OutputFormat::Json) return kJsonType;
    return format == chart::OutputFormat::Svg ? kSvgType : kPngType;
}

// The link memo's bytes, as a share of the picture cache's: its entries are a few hundred bytes
// against a picture's thousands, so this share remembers the links of more pictures than the
// cache holds.
constexpr std::size_t kLinkMemoShare = 32;

Answer TextAnswer(Answer::Kind kind, std::string text) {
    return {kind, kTextType, std::make_shared<const std::string>(std::move(text)), {}};
}

Answer PictureAnswer(const LinkMemo::Reading& link, bool notModified, PictureCache::Picture picture) {
    if (notModified) return {Answer::Kind::NotModified, {}, std::move(picture), link};
    return {Answer::Kind::Picture, ContentType(link->format), std::move(picture), link};
}

}  // namespace

ChartEndpoint::ChartEndpoint(const chart::LinkLimits& limits, std::size_t cacheBytes, PictureText text)
    : limits_(limits),
      text_(text),
      fingerprint_(text.shaper.Fingerprint()),
      cache_(cacheBytes),
      links_(cacheBytes / kLinkMemoShare) {}

std::optional<Answer> ChartEndpoint::Recall(std::string_view query, std::string_view ifNoneMatch,
                                            std::uint64_t admission) {
    const LinkMemo::Reading known = links_.Find(query);
    if (!known || known->admission != admission) return std::nullopt;
    auto picture = cache_.Find(known->cacheKey, false);
    if (!picture) return std::nullopt;
    return PictureAnswer(known, IfNoneMatchNames(ifNoneMatch, known->entityTag), std::move(picture));
}

ChartEndpoint::Prepared ChartEndpoint::Prepare(std::string_view query, std::string_view ifNoneMatch,
                                               std::uint64_t admission) {
    LinkMemo::Reading known = links_.Find(query);
    if (known) {
        const bool notModified = IfNoneMatchNames(ifNoneMatch, known->entityTag);
        if (auto picture = cache_.Find(known->cacheKey)) {
            if (known->admission != admission) {
                // Let in again by something new (other keys): remembered under it from now on.
                auto renewed = std::make_shared<LinkReading>(*known);
                renewed->admission = admission;
                known = std::move(renewed);
                links_.Insert(query, known);
            }
            return {PictureAnswer(known, notModified, std::move(picture)), std::nullopt};
        }
    }

    chart::ParsedLink parsed = chart::ParseChartQuery(query, limits_);
    if (parsed.format == chart::OutputFormat::Validate) {
        std::string lines;
        for (const auto& line : chart::ValidationLines(parsed)) lines += line + "\n";
        return {TextAnswer(Answer::Kind::Validation, std::move(lines)), std::nullopt};
    }
    if (!parsed.problems.empty())
        return {TextAnswer(Answer::Kind::BadRequest, parsed.problems.front().Line() + "\n"), std::nullopt};

    RenderTask task;
    if (known) {
        // Read again for the drawing alone: its picture has left the cache, and the cache has
        // counted that miss already.
        task.link = std::move(known);
    } else {
        auto link = std::make_shared<LinkReading>();
        link->format = parsed.format;
        link->admission = admission;
        // The fonts' fingerprint and the format first (hex digits, a word): neither can be
        // mistaken for part of the canonical text that follows.
        link->cacheKey = PictureKey(fingerprint_, FormatName(parsed.format), chart::CanonicalText(parsed.chart));
        // The program's version is part of the tag, and the fonts' fingerprint is part of the
        // key: another version, other font files or another HarfBuzz may draw the same request
        // differently, and clients must not keep the older picture nor take another replica's.
        link->entityTag = EntityTag(std::string(POLLVANE_VERSION "\n") + link->cacheKey);
        for (const auto& warning : parsed.warnings) {
            if (link->warnings.size() == kMaxWarnings) break;
            link->warnings.push_back(warning.Line());
        }
        task.link = std::move(link);
    }
    task.chart = std::move(parsed.chart);
    task.notModified = IfNoneMatchNames(ifNoneMatch, task.link->entityTag);
    if (!known) {
        if (auto picture = cache_.Find(task.link->cacheKey)) {
            // Asked again, and answered without drawing: the next time, without reading too.
            links_.Insert(query, task.link);
            return {PictureAnswer(task.link, task.notModified, std::move(picture)), std::nullopt};
        }
    }
    return {std::nullopt, std::move(task)};
}

Answer ChartEndpoint::Render(const RenderTask& task) noexcept {
    try {
        const chart::Scene scene = chart::LayOutChart(task.chart, text_.shaper);
        // The image map needs only the layout, but goes the pictures' way all the same: through
        // the queue's bounds, into the cache and under a tag of its own.
        auto picture = std::make_shared<const std::string>(
            task.link->format == chart::OutputFormat::Json  ? chart::WriteImageMap(scene)
            : task.link->format == chart::OutputFormat::Svg ? chart::WriteSvg(scene, &text_.outlines)
                                                            : chart::RenderPng(scene, text_.glyphs));
        cache_.Insert(task.link->cacheKey, picture);
        return PictureAnswer(task.link, task.notModified, std::move(picture));
    } catch (const std::out_of_range&) {
        // The link form's reader refuses such sizes first; kept so that no disagreement between
        // the two can ever turn into a failure of the server.
        try {
            return TextAnswer(Answer::Kind::BadRequest,
                              "chs: the chart size must be between 16 and 4000 pixels on each side\n");
        } catch (...) {
            return Answer{};
        }
    } catch (...) {
        // Out of memory, or cairo could not draw: nothing about the request is wrong.
        return Answer{};
    }
}

}  // namespace pollvane::server
