#include "measurement/text/parse.h"

#include <string>
#include <utility>

#include "measurement/text/format.h"
#include "measurement/text/sections.h"

namespace measurement::text {

namespace {

// The dialects with a layout of their own have no reader yet.
ReadResult<Measurement> unreadable_dialect(Dialect which) {
    switch (which) {
        case Dialect::kLnls: return fail("lnls files are not readable yet");
        case Dialect::kRitsumeikan: return fail("ritsumeikan files are not readable yet");
        case Dialect::kSrs: return fail("srs files are not readable yet");
        case Dialect::kFdmnes: return fail("fdmnes files are not readable yet");
    }
    return fail("this text dialect is not readable yet");
}

}  // namespace

ReadResult<Measurement> parse(std::string_view text) {
    if (const auto which = dialect(text)) return unreadable_dialect(*which);
    std::string format = format_name(text);
    auto scans = read_scans(text, format);
    if (!scans) return base::unexpected(std::move(scans.error()));
    return measurement(std::move(format), std::move(*scans));
}

}  // namespace measurement::text
