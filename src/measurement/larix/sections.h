// The line structure of a Larix session: version line, header lines, the
// configuration and command history sections, and the counted symbols.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "measurement/larix/json.h"
#include "measurement/larix/limits.h"
#include "measurement/model/read_error.h"

namespace measurement::larix {

// One serialised symbol; the views point into the session text.
struct Symbol {
    json::Value value;      // the parsed JSON value
    std::string_view name;  // as in the marker line, between "<:" and ":>"
    std::string_view json;  // the JSON line exactly as in the file
};

struct Session {
    std::vector<std::string_view> header_lines;  // version line, header lines, configuration section
    std::vector<std::string_view> commands;      // command history lines
    std::uint64_t declared_count = 0;            // the count of the symbols marker
    std::vector<Symbol> symbols;                 // file order
    std::unordered_map<std::string_view, std::size_t> by_name;  // symbol name -> index
};

// Reads the sections of `text`, parsing each symbol's JSON as it is reached.
ReadResult<Session> read_sections(std::string_view text, SessionCounters& counters);

// The header lines joined by line feeds.
std::string header_text(const Session& session);

}  // namespace measurement::larix
