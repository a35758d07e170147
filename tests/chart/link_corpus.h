#pragma once

// The pie links of link_corpus.txt (POLLVANE_LINK_CORPUS): one query a line, each after a comment
// that says where it comes from.

#include <fstream>
#include <string>
#include <vector>

namespace pollvane::testing {

struct CorpusLink {
    std::string query;
    std::string comment;  // the comment line before it
};

inline std::vector<CorpusLink> Corpus() {
    std::ifstream file(POLLVANE_LINK_CORPUS);
    std::vector<CorpusLink> links;
    std::string comment;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) continue;
        if (line[0] == '#') comment = line;
        else links.push_back({line, comment});
    }
    return links;
}

}  // namespace pollvane::testing
