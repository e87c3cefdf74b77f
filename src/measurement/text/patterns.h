// The header-line patterns of the text readers: numbers inside free text,
// space-aligned heading separators, FIO and XDI-style column declarations
// and enumerated headings. Compiled once per process on first use and
// shared read-only by all threads.
//
// "\s" is the Unicode White_Space property, "\d" any Unicode decimal digit
// (callers convert digit runs with the ASCII-only parsers, which reject the
// others), "." any character but a line feed. Every subject must be valid
// UTF-8; the returned views point into it.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace measurement::text::patterns {

// Successive non-overlapping matches of
// [+-]?(?:\d+\.?\d*|\.\d+)(?:[eEdD][+-]?\d+)? , left to right.
void number_matches(std::string_view text, std::vector<std::string_view>& out);

// The pieces of `text` between matches of \s{2,} (untrimmed, possibly empty).
void split_at_spaces(std::string_view text, std::vector<std::string_view>& out);

// ^Col\s+(\d+)\s+(\S+)\s+\S+ : the column number and the name.
struct FioColumn {
    std::string_view number;
    std::string_view name;
};
std::optional<FioColumn> fio_column(std::string_view content);

// (?i)^column\.(\d+)\s*:\s*(.*)$ : the column number and the rest of the line.
struct DeclaredColumn {
    std::string_view number;
    std::string_view rest;
};
std::optional<DeclaredColumn> declared_column(std::string_view content);

// Every non-overlapping match of (?:^|\s)(\d+)\)\s*(.*?)(?:\s{2,}|$) :
// pairs (number, name), the name untrimmed.
void enumerated_columns(std::string_view content,
                        std::vector<std::pair<std::string_view, std::string_view>>& out);

}  // namespace measurement::text::patterns
