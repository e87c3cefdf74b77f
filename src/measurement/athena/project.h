// An Athena project in its text form: a dump of script statements read
// without evaluating anything. Recognised statements fill typed fields;
// every other statement is kept as its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "base/result.h"
#include "measurement/athena/value.h"

namespace measurement::athena {

using base::IOError;

class CopyBudget;

struct AthenaGroup {
    std::string old_group;  // the group's name
    std::string label;      // empty until @args sets it
    std::vector<ArgPair> args;  // file order, duplicates kept
    std::vector<double> x;
    std::vector<double> y;
    std::optional<std::vector<double>> i0;
    std::optional<std::vector<double>> signal;
    std::optional<std::vector<double>> stddev;
    std::vector<std::string> statements;  // the group's other statements, verbatim
};

struct AthenaProject {
    std::vector<AthenaGroup> groups;  // in the order they are closed
    std::vector<std::string> journal;
    // Statements outside any group, and journals that are not lists.
    std::vector<std::string> extra;

    // Every failure ends the whole parse: NotAthenaProject when line 1 lacks
    // the header phrase, AthenaParse with the first line of the statement
    // otherwise.
    static base::Result<AthenaProject, IOError> from_text(std::string_view text);
    // The same, its groups and kept statements charged to `budget`: a
    // refused charge ends the parse (`budget.exhausted()` then tells).
    static base::Result<AthenaProject, IOError> from_text(std::string_view text, CopyBudget& budget);
};

}  // namespace measurement::athena
