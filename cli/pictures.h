#pragma once

// The picture files of chart descriptions: the one seam between the commands and the way the
// platform draws texts. On Linux the texts are shaped in every script with a fixed list of font
// files (shaped_pictures.cpp); on Windows they stay Windows-1252, measured by the width table and
// drawn by GDI+, as the window draws them (table_pictures.cpp).

#include <string>
#include <vector>

#include "chart/description.h"
#include "chart/scene.h"

namespace pollvane::cli {

// The names --cjk-region takes, the default first; none where pictures have no regional faces
// to choose (Windows), and the option is then not offered.
std::vector<std::string> CjkRegionNames();

// Chooses the face for Han characters in texts that show no kana or hangul to tell, by one of
// CjkRegionNames. Takes effect only before the first picture.
void ChooseCjkRegion(const std::string& name);

// The bytes of a picture file of `format` ("png" or "svg", or "json" for its image map) that
// shows `chart`. On Linux the first
// picture of the process loads the fonts, so that commands that draw nothing never read one, and
// names each missing font file on standard error, once: the pictures are still drawn, with the
// missing font's characters as boxes. Throws std::out_of_range for a size the picture cannot
// have, std::runtime_error when the painter fails.
std::string PictureBytes(const chart::ChartDescription& chart, const std::string& format);

// The scene of that picture, laid out as PictureBytes lays it out: its image map's areas are
// where the picture shows them. Loads the fonts as PictureBytes does; throws std::out_of_range
// for a size the picture cannot have.
chart::Scene LayOutPicture(const chart::ChartDescription& chart);

}  // namespace pollvane::cli
