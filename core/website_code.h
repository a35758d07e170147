#pragma once

#include <string>

namespace pollvane {

// Wraps a chart link into the img element for a web page:
// <img src="LINK" alt="Sample chart" />, with every "&" of the link as "&amp;" and every '"' as
// "&quot;" so that the attribute stays well-formed whatever the survey holds. Each character is
// escaped once: "&amp;" in the link becomes "&amp;amp;". Nothing else changes.
std::string BuildWebsiteCode(const std::string& link);

}  // namespace pollvane
