// Applies one complete statement of a project dump to the project being
// built. Nothing is evaluated: recognised statements fill typed fields,
// every other statement is kept as its text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "base/result.h"
#include "measurement/athena/project.h"
#include "measurement/athena/value.h"

namespace measurement::athena {

class CopyBudget;

class Parser {
public:
    // Groups and kept statements are charged to `budget`; a refused charge
    // fails the statement (the caller tells it by `budget.exhausted()`).
    explicit Parser(CopyBudget& budget) : budget_(budget) {}

    // `statement` starts at `line`; failures are AthenaParse at that line.
    base::Result<void, base::IOError> handle_statement(std::string_view statement, std::size_t line,
                                                       AthenaProject& project, std::optional<AthenaGroup>& current);

private:
    base::Result<void, base::IOError> old_group(std::string_view rhs, std::size_t line, AthenaProject& project,
                                                std::optional<AthenaGroup>& current);
    base::Result<void, base::IOError> args(std::string_view rhs, std::size_t line, AthenaGroup& group);
    // The numbers of a list statement, or nullopt for "(undef)" where `undef_allowed`.
    base::Result<std::optional<std::vector<double>>, base::IOError> numbers(std::string_view name, std::string_view rhs,
                                                                            std::size_t line, bool undef_allowed);

    // Keeps `kept` among `statements`, charged to the budget first.
    base::Result<void, base::IOError> keep(std::vector<std::string>& statements, std::string_view kept,
                                           std::size_t line);

    CopyBudget& budget_;
    std::size_t kept_values_ = 0;  // list members built for this project
    AthenaValue scratch_;          // one member of a numeric list at a time
};

}  // namespace measurement::athena
