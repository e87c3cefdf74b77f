#include "measurement/entry/routes.h"

#include <iterator>

#include "measurement/athena/parse.h"
#include "measurement/larix/parse.h"
#include "measurement/text/parse.h"
#include "measurement/util/unicode.h"
#include "measurement/xtunes/parse.h"

namespace measurement::entry {

namespace {

struct Route {
    std::string_view name;
    bool (*accepts)(std::string_view text);
    ReadResult<Measurement> (*read)(std::string_view text, bool legacy);
};

constexpr std::string_view kLarixMarker = "##LARIX:";

bool is_larix(std::string_view text) { return text.starts_with(kLarixMarker); }

ReadResult<Measurement> read_larix(std::string_view text, bool legacy) {
    // Sessions are written as UTF-8; a session that is not is damaged, and
    // guessing another encoding would silently change its symbols.
    if (legacy) return fail("Larix session text must use UTF-8");
    return larix::parse(text);
}

ReadResult<Measurement> read_xtunes(std::string_view text, bool) { return xtunes::parse(text); }

bool is_athena(std::string_view text) {
    const std::string_view start = util::trim_start(text);
    return start.starts_with("# Athena project") || start.starts_with("{");
}

// The whole text, leading white space included.
ReadResult<Measurement> read_athena(std::string_view text, bool) { return athena::parse(text); }

bool any_text(std::string_view) { return true; }

ReadResult<Measurement> read_plain_text(std::string_view text, bool) { return text::parse(text); }

// First match wins; the last row takes everything.
constexpr Route kRoutes[] = {
    {"larix", is_larix, read_larix},
    {"xtunes", xtunes::recognizes, read_xtunes},
    {"athena", is_athena, read_athena},
    {"text", any_text, read_plain_text},
};

const Route& choose(std::string_view text) {
    for (const Route& route : kRoutes) {
        if (route.accepts(text)) return route;
    }
    return std::end(kRoutes)[-1];  // not reached: the last route accepts all
}

}  // namespace

std::string_view route_name(std::string_view text) { return choose(text).name; }

ReadResult<Measurement> route_text(std::string_view text, bool legacy) {
    return choose(text).read(text, legacy);
}

}  // namespace measurement::entry
