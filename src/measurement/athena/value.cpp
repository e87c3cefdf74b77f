/*
 * Renders parsed statement values back to text and finds a group's label argument.
 */
#include "measurement/athena/value.h"

namespace measurement::athena {

void display(std::string& out, const AthenaValue& value) {
    if (const auto* quoted = std::get_if<Quoted>(&value.data)) {
        out += '\'';
        for (const char c : quoted->text) {
            // Example: the text it's shows as 'it\'s', and a\b shows as 'a\\b'.
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        out += '\'';
    } else if (const auto* word = std::get_if<Word>(&value.data)) {
        out += word->text;
    } else {
        out += '[';
        bool first = true;
        // Items are displayed recursively, so a list holding the word 1 and the quoted x shows as
        // [1,'x'].
        for (const AthenaValue& item : std::get<List>(value.data).items) {
            if (!first) out += ',';
            first = false;
            display(out, item);
        }
        out += ']';
    }
}

std::string display(const AthenaValue& value) {
    std::string out;
    display(out, value);
    return out;
}

const AthenaValue* lookup(const std::vector<ArgPair>& args) {
    for (const auto& [key, value] : args) {
        if (key == "label") return &value;
    }
    return nullptr;
}

}  // namespace measurement::athena
