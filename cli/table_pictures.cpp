#include "chart/image_map.h"
#include "chart/layout.h"
#include "chart/png.h"
#include "chart/svg.h"
#include "cli/pictures.h"

// Windows: pictures as the window draws them, Windows-1252 texts measured by the width table.
namespace pollvane::cli {

std::vector<std::string> CjkRegionNames() { return {}; }

void ChooseCjkRegion(const std::string&) {}

chart::Scene LayOutPicture(const chart::ChartDescription& chart) { return chart::LayOutChart(chart); }

std::string PictureBytes(const chart::ChartDescription& chart, const std::string& format) {
    const chart::Scene scene = LayOutPicture(chart);
    if (format == "json") return chart::WriteImageMap(scene);
    return format == "svg" ? chart::WriteSvg(scene) : chart::RenderPng(scene);
}

}  // namespace pollvane::cli
