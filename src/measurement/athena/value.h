// One value of a project statement's right-hand side, as written; nothing in
// it is ever evaluated.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace measurement::athena {

struct AthenaValue;

// A string in single or double quotes, escapes resolved.
struct Quoted {
    std::string text;
};
// An unquoted word (numbers, undef, other bare tokens), or a whole brace
// block "{...}" kept verbatim.
struct Word {
    std::string text;
};
// A parenthesised or bracketed list.
struct List {
    std::vector<AthenaValue> items;
};

struct AthenaValue {
    std::variant<Quoted, Word, List> data;

    // The text of a Quoted or Word value; nullptr for a List.
    const std::string* text() const {
        if (const auto* quoted = std::get_if<Quoted>(&data)) return &quoted->text;
        if (const auto* word = std::get_if<Word>(&data)) return &word->text;
        return nullptr;
    }
    std::string* text() { return const_cast<std::string*>(std::as_const(*this).text()); }
    const List* list() const { return std::get_if<List>(&data); }
};

// Quoted as '…' with ' and \ escaped by a backslash; Word as its text; List
// as "[" members joined by "," "]".
void display(std::string& out, const AthenaValue& value);
std::string display(const AthenaValue& value);

using ArgPair = std::pair<std::string, AthenaValue>;

// The value of the first pair whose key is exactly "label"; nullptr when none.
const AthenaValue* lookup(const std::vector<ArgPair>& args);

}  // namespace measurement::athena
