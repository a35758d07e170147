#pragma once

#include <string>
#include <string_view>

#include "core/survey_record.h"

namespace pollvane {

// The chart service every link points at. The original Google chart service is gone; QuickChart
// answers the same query form and can be self-hosted.
inline constexpr std::string_view ChartServiceBaseUrl = "http://quickchart.io/chart";

// Composes the chart link of a survey: ChartServiceBaseUrl, then
// "?chs=<sizeX>x<sizeY>&cht=p3&chtt=<question>&chd=t:<percents>&chl=<labels>", where only slots in
// use contribute, each label is "<answer> (<percent>%)", and every space of the title and labels
// becomes "+". Nothing else is encoded. A separator precedes every entry but that of slot 1, so an
// empty slot 1 leaves a leading "," and "|" - the two lists always stay aligned.
// Example: the default survey gives "...?chs=600x200&cht=p3&chtt=This+is+a+question?&chd=t:5,...".
std::string BuildChartLink(const SurveyRecord& survey);

// The same link for another chart server that answers the same form, e.g. a pollvane-server:
// `baseUrl` ("http://host:8080/chart") in place of ChartServiceBaseUrl, the query unchanged.
std::string BuildChartLink(const SurveyRecord& survey, std::string_view baseUrl);

}  // namespace pollvane

namespace pollvane {

// The link as handed to the system shell: '"', space, control bytes (below 0x21, and 0x7F) and
// "%" percent-encoded. The quote and the blanks could end the URL argument or add one of their
// own to the browser's command line; every "%" of a link is a literal character (nothing is ever
// encoded in it), so "%25" keeps "(5%)" from reading as a broken escape or "%PATH%" as a variable.
std::string ShellSafeLink(const std::string& link);

}  // namespace pollvane
