// Energy/signal candidates of a scan: fixed ones from readers that know their
// layout, inferred ones from column names, units and values.
#pragma once

#include <cstddef>
#include <string>

#include "measurement/model/measurement.h"

namespace measurement::signals {

// Appends one candidate; checks nothing.
void add(MeasurementScan& scan, std::string name, std::size_t energy_column, EnergyConversion energy,
         SignalConversion signal);

// Appends the candidates the column names, units and values support, and
// possibly the undeclared-energy-units note. Never fails.
void infer(MeasurementScan& scan);

// The column name as inference compares it: full Unicode lower case with
// U+0020, "-" and "_" removed.
std::string normalized_name(const std::string& name);

}  // namespace measurement::signals
