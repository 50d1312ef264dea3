/*
 * Walks the markdown text from fence to fence, keeping yaml blocks that open with a "# " line and
 * the non-empty lines of promql blocks; other blocks are passed over, and an unclosed one ends the
 * walk.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// The fenced blocks of docs/metrics.md: each ```yaml block under the file name of its first
// line ("# prometheus.yml"), and the lines of the ```promql blocks.
struct DocsExamples {
    std::map<std::string, std::string> files;
    std::vector<std::string> queries;
};

inline DocsExamples docs_examples() {
    const std::string text = read_file(NORVANE_SOURCE_DIR "/docs/metrics.md");
    DocsExamples found;
    for (std::size_t at = text.find("```"); at != std::string::npos;) {
        const std::size_t info_end = text.find('\n', at);
        const std::size_t end = text.find("\n```", info_end);
        if (info_end == std::string::npos || end == std::string::npos) break;
        const std::string info = text.substr(at + 3, info_end - at - 3);
        // The length takes in the newline before the closing fence, so a body ends as a file does
        // and can be compared whole with one.
        const std::string body = text.substr(info_end + 1, end - info_end);
        if (info == "yaml" && body.rfind("# ", 0) == 0)
            found.files[body.substr(2, body.find('\n') - 2)] = body;
        if (info == "promql")
            for (std::size_t line = 0; line < body.size();) {
                const std::size_t next = body.find('\n', line);
                if (next > line) found.queries.push_back(body.substr(line, next - line));
                line = next == std::string::npos ? body.size() : next + 1;
            }
        // Steps over the closing fence, which would otherwise be taken for the next opening one.
        at = text.find("```", end + 4);
    }
    return found;
}
