// Compact JSON text of a generic JSON value, with the document writer's
// string and float rules; integers keep their kind, object members stay in
// ascending key order.
#pragma once

#include <string>

#include "measurement/json/value.h"

namespace measurement::athena {

void write_value(std::string& out, const json::Value& value);

}  // namespace measurement::athena
