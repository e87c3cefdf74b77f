// Builds small Larix session texts for the reader's tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larix_test {

// Lines joined by line feeds.
inline std::string lines(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) {
        if (!text.empty()) text.push_back('\n');
        text.append(part);
    }
    return text;
}

// A complete session of the given symbols (name, JSON line), declared count = their number.
inline std::string session(const std::vector<std::pair<std::string, std::string>>& symbols, std::string_view header = "") {
    std::string text = "##LARIX: 1.0\n";
    if (!header.empty()) text.append(header).push_back('\n');
    text += "##<Symbols: count=" + std::to_string(symbols.size()) + ">\n";
    for (const auto& [name, json] : symbols) text += "<:" + name + ":>\n" + json + "\n";
    text += "##</Symbols>\n";
    return text;
}

// A legacy float64 array object of the given values.
inline std::string floats(std::string_view values, std::size_t count) {
    return R"({"__class__": "Array", "__dtype__": "float64", "__shape__": [)" + std::to_string(count) +
           R"(], "value": [)" + std::string(values) + "]}";
}

}  // namespace larix_test
