#include "measurement/athena/parse.h"

#include "measurement/athena/forms.h"
#include "measurement/signals/signals.h"
#include "measurement/util/unicode.h"

namespace measurement::athena {

void add_stored_absorption(MeasurementScan& scan) {
    signals::add(scan, "stored absorption", 0, EnergyEv{}, SignalDirect{1});
}

ReadResult<Measurement> parse(std::string_view text) {
    // The test skips leading white space; the forms read the whole text.
    auto scans = util::trim_start(text).starts_with("{") ? read_json_form(text) : read_text_form(text);
    if (!scans) return base::unexpected(std::move(scans).error());
    if (scans->empty()) return fail("Athena project contains no groups");
    return measurement("athena", std::move(*scans));
}

}  // namespace measurement::athena
