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

Answer TextAnswer(Answer::Kind kind, std::string text) {
    return {kind, kTextType, std::make_shared<const std::string>(std::move(text)), {}, {}};
}


Answer PictureAnswer(const RenderTask& task, PictureCache::Picture picture) {
    if (task.notModified) return {Answer::Kind::NotModified, {}, std::move(picture), task.entityTag, task.warnings};
    return {Answer::Kind::Picture, ContentType(task.format), std::move(picture), task.entityTag, task.warnings};
}

}  // namespace

ChartEndpoint::ChartEndpoint(const chart::LinkLimits& limits, std::size_t cacheBytes, PictureText text)
    : limits_(limits), text_(text), fingerprint_(text.shaper.Fingerprint()), cache_(cacheBytes) {}

ChartEndpoint::Prepared ChartEndpoint::Prepare(std::string_view query, std::string_view ifNoneMatch) {
    chart::ParsedLink parsed = chart::ParseChartQuery(query, limits_);
    if (parsed.format == chart::OutputFormat::Validate) {
        std::string lines;
        for (const auto& line : chart::ValidationLines(parsed)) lines += line + "\n";
        return {TextAnswer(Answer::Kind::Validation, std::move(lines)), std::nullopt};
    }
    if (!parsed.problems.empty())
        return {TextAnswer(Answer::Kind::BadRequest, parsed.problems.front().Line() + "\n"), std::nullopt};

    RenderTask task;
    task.format = parsed.format;
    // The fonts' fingerprint and the format first (hex digits, a word): neither can be mistaken
    // for part of the canonical text that follows.
    task.cacheKey = PictureKey(fingerprint_, FormatName(parsed.format), chart::CanonicalText(parsed.chart));
    // The program's version is part of the tag, and the fonts' fingerprint is part of the key:
    // another version, other font files or another HarfBuzz may draw the same request
    // differently, and clients must not keep the older picture nor take another replica's.
    task.entityTag = EntityTag(std::string(POLLVANE_VERSION "\n") + task.cacheKey);
    task.chart = std::move(parsed.chart);
    for (const auto& warning : parsed.warnings) {
        if (task.warnings.size() == kMaxWarnings) break;
        task.warnings.push_back(warning.Line());
    }

    task.notModified = IfNoneMatchNames(ifNoneMatch, task.entityTag);
    if (auto picture = cache_.Find(task.cacheKey)) return {PictureAnswer(task, std::move(picture)), std::nullopt};
    return {std::nullopt, std::move(task)};
}

Answer ChartEndpoint::Render(const RenderTask& task) noexcept {
    try {
        const chart::Scene scene = chart::LayOutChart(task.chart, text_.shaper);
        // The image map needs only the layout, but goes the pictures' way all the same: through
        // the queue's bounds, into the cache and under a tag of its own.
        auto picture = std::make_shared<const std::string>(
            task.format == chart::OutputFormat::Json  ? chart::WriteImageMap(scene)
            : task.format == chart::OutputFormat::Svg ? chart::WriteSvg(scene, &text_.outlines)
                                                      : chart::RenderPng(scene, text_.glyphs));
        cache_.Insert(task.cacheKey, picture);
        return PictureAnswer(task, std::move(picture));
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
