#pragma once

#include <string>
#include <vector>

#include "chart/description.h"
#include "chart/scene.h"

namespace pollvane::chart {

// The image map of a picture: the shapes a page's <map> needs for tooltips and links over it,
// made from the areas the layout recorded in the scene (Scene::areas), so that the map is the
// picture's own. Portable; no text of the chart reaches it but numbers.

// One area in whole pixels: a polygon ("POLY", x1,y1,x2,y2,...) or a rectangle ("RECT",
// x0,y0,x1,y1). Every coordinate is a pixel of the picture: 0..width-1, 0..height-1.
struct MapShape {
    enum class Type { Poly, Rect };
    std::string name;  // pie<series>_<entry>, legend<k>, label0_<entry> or title
    Type type = Type::Rect;
    std::vector<int> coords;
};

// One shape per area of the scene, in the scene's order. A slice's outline is flattened into
// straight segments no further than about half a pixel from its arcs (at most 128 a full turn),
// each point rounded to the nearest pixel; a box becomes the rectangle of whole pixels around it.
std::vector<MapShape> MapShapes(const Scene& scene);

// The map as the link form's JSON answer (chof=json):
// {"chartshape":[{"name":"pie0_0","type":"POLY","coords":[10,20,30,40,...]},...]}
// Valid JSON for any scene: names carry only numbers, coordinates are integers.
std::string WriteImageMap(const Scene& scene);

// What a slice or a label area tells in words, as the scene's summary tells it: the slice's
// label (of the first series; "Slice N" where there is none) and its share, "Yes (60%): 60%".
// UTF-8, for a page's title and alt attributes.
std::string AreaText(const ChartDescription& chart, const MapArea& area);

}  // namespace pollvane::chart
