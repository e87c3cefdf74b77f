#include "measurement/text/parse.h"

#include <string>
#include <utility>

#include "measurement/text/dialects/dialects.h"
#include "measurement/text/format.h"
#include "measurement/text/sections.h"

namespace measurement::text {

namespace {

ReadResult<Measurement> read_dialect(Dialect which, std::string_view text) {
    switch (which) {
        case Dialect::kLnls: return lnls(text);
        case Dialect::kRitsumeikan: return ritsumeikan(text);
        case Dialect::kSrs: return srs(text);
        case Dialect::kFdmnes: return fdmnes(text);
    }
    return fail("this text dialect is not readable");
}

}  // namespace

ReadResult<Measurement> parse(std::string_view text) {
    if (const auto which = dialect(text)) return read_dialect(*which, text);
    std::string format = format_name(text);
    auto scans = read_scans(text, format);
    if (!scans) return base::unexpected(std::move(scans.error()));
    return measurement(std::move(format), std::move(*scans));
}

}  // namespace measurement::text
