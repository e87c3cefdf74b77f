/*
 * Applies one complete statement of a project dump to the project or to the open group, without
 * evaluating it. handle_statement splits at the first '=', strips sigils from the left side and
 * routes by name: old_group closes the open group and opens another, args builds key and value
 * pairs and the label, the five numeric arrays are parsed straight into doubles, journal becomes
 * strings, and any other statement is kept as text. Kept text and new groups are charged to the
 * shared budget, and every lexer counts into kept_values_, so both limits cover the whole project.
 */
#include "measurement/athena/parser.h"

#include <string>

#include "measurement/athena/copy_budget.h"
#include "measurement/athena/lexer.h"
#include "measurement/text/number.h"
#include "measurement/util/unicode.h"

namespace measurement::athena {

namespace {

using base::IOError;

constexpr std::string_view kNumericArrays[] = {"x", "y", "i0", "signal", "stddev"};

bool is_numeric_array(std::string_view name) {
    for (std::string_view known : kNumericArrays) {
        if (name == known) return true;
    }
    return false;
}

// The statement without surrounding white space and trailing semicolons.
std::string_view bare(std::string_view statement) {
    // Trimming again after the semicolons are removed also drops white space before them: '@x =
    // (1) ;' becomes '@x = (1)'.
    std::string_view text = util::trim(statement);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return util::trim(text);
}

std::string_view variable_name(std::string_view left) {
    std::string_view name = util::trim(left);
    while (!name.empty() && (name.front() == '$' || name.front() == '%' || name.front() == '@')) name.remove_prefix(1);
    return util::trim(name);
}

// Numbers are mostly written without blanks around them: those skip the
// Unicode trim.
std::string_view trimmed(std::string_view text) {
    auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    // '1.5' is returned untouched, while ' 2', which has a leading space, goes through the Unicode
    // trim.
    return !text.empty() && plain(text.front()) && plain(text.back()) ? text : util::trim(text);
}

std::optional<std::vector<double>>& optional_array(AthenaGroup& group, std::string_view name) {
    // Any name other than i0 or signal selects stddev; only the three optional array names reach
    // this function.
    if (name == "i0") return group.i0;
    if (name == "signal") return group.signal;
    return group.stddev;
}

}  // namespace

base::Result<void, IOError> Parser::handle_statement(std::string_view statement, std::size_t line,
                                                     AthenaProject& project, std::optional<AthenaGroup>& current) {
    const std::string_view text = bare(statement);
    if (text == "1") return {};  // the customary last statement of a dump
    // The split is at the first '=', so an '=' later in the right side, such as the one in '=>'
    // inside args, stays in rhs.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return base::unexpected(IOError::athena_parse(line, "unrecognised statement: " + std::string(statement)));
    }
    const std::string_view name = variable_name(text.substr(0, equals));
    const std::string_view rhs = util::trim(text.substr(equals + 1));
    // kept is the statement with only its surrounding white space removed, so sigils and
    // semicolons survive in kept statements.
    const std::string_view kept = util::trim(statement);

    if (name == "old_group") return old_group(rhs, line, project, current);
    if (name == "args") {
        if (!current) return base::unexpected(IOError::athena_parse(line, "@args outside of a group"));
        return args(rhs, line, *current);
    }
    if (is_numeric_array(name)) {
        if (!current) {
            std::string message(name);
            message.insert(0, 1, '@');
            message += " outside of a group";
            return base::unexpected(IOError::athena_parse(line, std::move(message)));
        }
        // x and y always replace their arrays, while i0, signal and stddev accept '(undef)', which
        // clears the array and is also kept as a statement of the group.
        const bool optional = name != "x" && name != "y";
        auto values = numbers(name, rhs, line, optional);
        if (!values) return base::unexpected(std::move(values).error());
        if (!optional) {
            (name == "x" ? current->x : current->y) = std::move(**values);
        } else if (*values) {
            optional_array(*current, name) = std::move(*values);
        } else {
            optional_array(*current, name).reset();
            return keep(current->statements, kept, line);
        }
        return {};
    }
    if (name == "journal") {
        auto list = parse_list(rhs, line, kept_values_);
        // A journal that does not parse as a list is no error: it is kept in the project's extra
        // statements, and any journal read earlier stays in place.
        if (!list) return keep(project.extra, kept, line);
        // A later journal list replaces an earlier one; each member's text is used, and display
        // renders members that have none.
        project.journal.clear();
        for (const AthenaValue& item : list->items) {
            const std::string* item_text = item.text();
            project.journal.push_back(item_text ? *item_text : display(item));
        }
        return {};
    }
    // Unrecognised names go to the open group when there is one, and otherwise to the project.
    return keep(current ? current->statements : project.extra, kept, line);
}

base::Result<void, IOError> Parser::keep(std::vector<std::string>& statements, std::string_view kept,
                                         std::size_t line) {
    // Each kept statement costs its length plus a fixed 32 bytes, so a flood of tiny statements
    // still uses up the budget.
    if (!budget_.charge(kept.size() + kStatementBookkeeping)) {
        return base::unexpected(IOError::athena_parse(line, CopyBudget::exceeded().message));
    }
    statements.emplace_back(kept);
    return {};
}

base::Result<void, IOError> Parser::old_group(std::string_view rhs, std::size_t line, AthenaProject& project,
                                              std::optional<AthenaGroup>& current) {
    // A new old_group closes the open group first; this is how groups are collected even without a
    // [record] line.
    if (current) {
        project.groups.push_back(std::move(*current));
        current.reset();
    }
    Lexer lexer(rhs, line, kept_values_);
    AthenaValue name;
    auto found = lexer.value(name);
    if (!found) return base::unexpected(std::move(found).error());
    // An empty right side, as in '$old_group = ;', yields no value.
    if (!*found) return base::unexpected(IOError::athena_parse(line, "expected a value"));
    const std::string* text = name.text();
    if (!text) return base::unexpected(IOError::athena_parse(line, "$old_group must be a string"));
    // Each group costs a fixed kGroupBookkeeping plus its name, and is charged before the group is
    // created.
    if (!budget_.charge(kGroupBookkeeping + text->size())) {
        return base::unexpected(IOError::athena_parse(line, CopyBudget::exceeded().message));
    }
    current.emplace();
    current->old_group = *text;
    return {};
}

base::Result<void, IOError> Parser::args(std::string_view rhs, std::size_t line, AthenaGroup& group) {
    auto list = parse_list(rhs, line, kept_values_);
    if (!list) return base::unexpected(std::move(list).error());
    std::vector<AthenaValue>& items = list->items;
    // The list alternates keys and values, so '(label, a, file, b)' gives two pairs, and an odd
    // count fails.
    if (items.size() % 2 != 0) return base::unexpected(IOError::athena_parse(line, "@args has an odd number of items"));
    std::vector<ArgPair> pairs;
    pairs.reserve(items.size() / 2);
    for (std::size_t i = 0; i < items.size(); i += 2) {
        // Keys and values are moved out of the parsed list, which is discarded afterwards.
        std::string* key = items[i].text();
        if (!key) return base::unexpected(IOError::athena_parse(line, "@args key must be a string"));
        pairs.emplace_back(std::move(*key), std::move(items[i + 1]));
    }
    group.args = std::move(pairs);
    // When lookup finds no value, or finds one without text, the group's name becomes the label;
    // since only args sets it, a group with no args keeps an empty label.
    const AthenaValue* label = lookup(group.args);
    const std::string* label_text = label ? label->text() : nullptr;
    group.label = label_text ? *label_text : group.old_group;
    return {};
}

base::Result<std::optional<std::vector<double>>, IOError> Parser::numbers(std::string_view name, std::string_view rhs,
                                                                          std::size_t line, bool undef_allowed) {
    const std::string_view list = util::trim(rhs);
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') {
        return base::unexpected(IOError::athena_parse(line, "expected a parenthesised list"));
    }
    // Members are converted as they are read, never kept as values. The
    // whole list is still read first: a fault of its syntax is reported
    // before a non-numeric member.
    Lexer lexer(list.substr(1, list.size() - 2), line, kept_values_);
    std::vector<double> values;
    std::size_t members = 0;
    bool first_is_undef = false;
    std::optional<std::string> non_numeric;  // display of the first such member
    Lexer::PlainMember plain;
    for (;;) {
        // plain_member hands over words and escape-free quoted strings as views of the text; only
        // other members are built, into the reused scratch_ value.
        auto more = lexer.plain_member(plain, scratch_);
        if (!more) return base::unexpected(std::move(more).error());
        if (!*more) break;
        ++members;
        // After the first non-numeric member the rest are only counted, so members stays exact and
        // a lone '(undef)' can be told apart from 'undef' among others.
        if (non_numeric) continue;
        const std::string* held = plain.kind == Lexer::PlainMember::Kind::Other ? scratch_.text() : nullptr;
        // has_text is false only for a member built into scratch_ that holds no text, and such a
        // member is never taken as a number.
        const bool has_text = plain.kind != Lexer::PlainMember::Kind::Other || held;
        const std::string_view text = held ? std::string_view(*held) : plain.text;
        if (const std::optional<double> number = has_text ? text::parse_number(trimmed(text)) : std::nullopt) {
            values.push_back(*number);
            continue;
        }
        switch (plain.kind) {
            case Lexer::PlainMember::Kind::Word: non_numeric = std::string(text); break;
            case Lexer::PlainMember::Kind::Quoted: non_numeric = display(AthenaValue{Quoted{std::string(text)}}); break;
            case Lexer::PlainMember::Kind::Other: non_numeric = display(scratch_); break;
        }
        // undef counts only as the sole bare word of the list: '(undef)' qualifies, but
        // '("undef")' does not, and '(undef, 1)' fails below with "undef" as its non-numeric
        // member.
        first_is_undef = members == 1 && plain.kind == Lexer::PlainMember::Kind::Word && text == "undef";
    }
    // For x and y, '(undef)' is not allowed and fails as a non-numeric value.
    if (undef_allowed && members == 1 && first_is_undef) return std::optional<std::vector<double>>();
    if (non_numeric) {
        return base::unexpected(
            IOError::athena_parse(line, "non-numeric value in @" + std::string(name) + ": " + *non_numeric));
    }
    // An empty list '()' gives an empty array, not nullopt.
    return std::optional<std::vector<double>>(std::move(values));
}

}  // namespace measurement::athena
