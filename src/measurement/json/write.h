// Compact JSON output of the measurement document and its value forms.
//
// Floats: shortest digits that read back to the same double; plain decimal
// when 1e-5 <= |v| < 1e16 with ".0" added when integral (0.0, 100.0,
// 0.00001); otherwise exponent form "1e16", "1.5e-7", "5e-324" (no "+", no
// leading zeros); -0.0 stays "-0.0"; NaN and infinities are null.
// Strings: '"' and '\' escaped, \b \t \n \f \r, other controls below U+0020
// as \u00xx (lowercase hex); everything else (U+007F, "/", non-ASCII) raw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/json/document_text.h"
#include "measurement/model/measurement.h"

namespace measurement::json {

void write_string(std::string& out, std::string_view text);
void write_float(std::string& out, double value);
// The same rule on the shortest digits of a 32-bit float (0.1f is "0.1").
void write_float32(std::string& out, float value);
void write_size(std::string& out, std::size_t value);
void write_float_array(std::string& out, const std::vector<double>& values);
void write_text_map(std::string& out, const TextMap& map);
void write_energy(std::string& out, const EnergyConversion& energy);
void write_signal(std::string& out, const SignalConversion& signal);

// The whole document, keys always present and in declared order.
std::string document_json(const Measurement& document);
// The same text in a buffer of its own, for a caller that copies it once
// more (into a Python str): the buffer's pages are taken in huge pages when
// it is large, where a std::string's would fault one small page at a time.
DocumentText document_text(const Measurement& document);

}  // namespace measurement::json
