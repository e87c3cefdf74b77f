// Column lookups and the uncorrected-ratio candidate shared by the beamline
// profiles. Every lookup compares folded names: ASCII letters in lower case,
// all other characters unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"

namespace measurement::beamlines {

// `name` with A-Z turned into a-z.
std::string fold(std::string_view name);

// A test on a folded column name.
using NameTest = std::function<bool(std::string_view folded)>;

// Position of the only column whose folded name passes `test`; none when no
// column or more than one column passes.
std::optional<std::size_t> unique(const std::vector<MeasurementColumn>& columns, const NameTest& test);

// `unique` with the test that the folded name equals `name` (given in lower case).
std::optional<std::size_t> named(const MeasurementScan& scan, std::string_view name);

// Adds "{detector} / {incident} (uncorrected)": `detector` over `incident`,
// the energy in eV from `energy_column`. All three are existing columns.
void ratio(MeasurementScan& scan, std::size_t energy_column, std::size_t incident, std::size_t detector);

}  // namespace measurement::beamlines
