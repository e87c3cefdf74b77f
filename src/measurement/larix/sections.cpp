/*
 * Splits a session text with a line-by-line state machine. The first line must carry "1.0" as its
 * second word; header lines are kept, a CONFIG section is kept in the header with both its
 * markers, command history lines are kept without theirs, and the symbols marker switches to pairs
 * of a "<:name:>" line and one JSON line, parsed as soon as it is reached. Only blank lines may
 * follow the closing Symbols marker, and a text that never reaches it fails. The stored views
 * point into the input text, so a Session must not outlive it.
 */
#include "measurement/larix/sections.h"

#include <string>

#include "measurement/larix/error.h"
#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::larix {

namespace {

constexpr std::string_view kConfigOpen = "##<CONFIG>";
constexpr std::string_view kConfigClose = "##</CONFIG>";
constexpr std::string_view kCommandsOpen = "##<Session Commands>";
constexpr std::string_view kCommandsClose = "##</Session Commands>";
constexpr std::string_view kSymbolsPrefix = "##<Symbols: count=";
constexpr std::string_view kSymbolsClose = "##</Symbols>";
constexpr std::string_view kMarkerStart = "##<";

// Lines of the text: a final line feed opens no further line, and a carriage
// return before a line feed belongs to the line ending.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // Example: "a\r\nb\n" gives "a", then "b", then false; a final "a\r" with no line feed keeps
    // its carriage return. The count starts at zero, so after the first call number() is 1 and
    // matches the line numbers in messages.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const auto end = text_.find('\n', pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(pos_, stop - pos_);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// The second word of the version line, words separated by Unicode white space.
bool supported_version(std::string_view line) {
    std::size_t pos = 0;
    std::size_t word = 0;
    while (pos < line.size()) {
        // Skip white space.
        std::size_t start = pos;
        while (pos < line.size()) {
            std::size_t next = pos;
            if (!util::is_white_space(util::next_scalar(line, next))) break;
            pos = next;
        }
        start = pos;
        if (start == line.size()) break;
        while (pos < line.size()) {
            std::size_t next = pos;
            if (util::is_white_space(util::next_scalar(line, next))) break;
            pos = next;
        }
        // Example: "x  1.0 y" passes, its leading and repeated blanks skipped; a line of only
        // "1.0" has one word and fails.
        if (++word == 2) return line.substr(start, pos - start) == "1.0";
    }
    return false;
}

// The five-byte minimum keeps the two markers from overlapping, so the name between them has at
// least one byte.
bool is_symbol_marker(std::string_view line) {
    return line.size() >= 5 && line.starts_with("<:") && line.ends_with(":>");
}

enum class State { Header, Config, Commands, Symbols, Complete };

// The failure's context is "line N", with N the one-based line number.
base::Unexpected<ReadError> line_failure(std::size_t number, std::string_view message) {
    return failure("line " + std::to_string(number), message);
}

}  // namespace

ReadResult<Session> read_sections(std::string_view text, SessionCounters& counters) {
    Lines lines(text);
    std::string_view line;
    // An empty text fails here too, as it has no first line.
    if (!lines.next(line) || !supported_version(line)) {
        return failure("format", "unsupported session version; expected 1.0");
    }
    Session session;
    session.header_lines.push_back(line);
    // The same parser serves every symbol line, so its buffers grow to the largest line rather
    // than being rebuilt per symbol.
    measurement::json::FastParser parser;  // one for every symbol line, sized by the largest
    State state = State::Header;
    bool config_seen = false;
    bool commands_seen = false;
    while (lines.next(line)) {
        const std::size_t number = lines.number();
        switch (state) {
            case State::Header:
                if (line == kConfigOpen) {
                    if (config_seen) return line_failure(number, "duplicate CONFIG section");
                    config_seen = true;
                    session.header_lines.push_back(line);
                    state = State::Config;
                } else if (line == kCommandsOpen) {
                    if (commands_seen) return line_failure(number, "duplicate command history section");
                    commands_seen = true;
                    state = State::Commands;
                } else if (line.starts_with(kSymbolsPrefix) && line.size() > kSymbolsPrefix.size() && line.ends_with('>')) {
                    const auto count = line.substr(kSymbolsPrefix.size(), line.size() - kSymbolsPrefix.size() - 1);
                    const auto declared = util::parse_unsigned(count);
                    if (!declared) return line_failure(number, "invalid symbol count");
                    session.declared_count = *declared;
                    state = State::Symbols;
                } else if (line.starts_with(kMarkerStart)) {
                    return line_failure(number, "unexpected section marker");
                } else {
                    session.header_lines.push_back(line);
                }
                break;
            case State::Config:
                session.header_lines.push_back(line);
                // The close marker is tested first, so only other "##<" lines count as leaving the
                // section open.
                if (line == kConfigClose) {
                    state = State::Header;
                } else if (line.starts_with(kMarkerStart)) {
                    return line_failure(number, "unclosed CONFIG section");
                }
                break;
            case State::Commands:
                // No marker check here: every line up to the exact close marker, even one starting
                // "##<", is kept as a command.
                if (line == kCommandsClose) {
                    state = State::Header;
                } else {
                    session.commands.push_back(line);
                }
                break;
            case State::Symbols: {
                if (line == kSymbolsClose) {
                    state = State::Complete;
                    break;
                }
                if (!is_symbol_marker(line)) return line_failure(number, "expected a symbol marker or section ending");
                // The cap is checked before the JSON is parsed, so an over-long session stops
                // without building another value.
                if (session.symbols.size() >= kMaxSymbols) return line_failure(number, "symbol count exceeds 10000");
                const std::string_view name = line.substr(2, line.size() - 4);
                if (session.by_name.contains(name)) return line_failure(number, "duplicate symbol identifier");
                std::string_view json_line;
                // The JSON must be the very next line; failures cite the marker's line number.
                if (!lines.next(json_line)) return line_failure(number, "missing symbol JSON");
                // Bytes from the end of the JSON line to the end of the text, which the parser may
                // read past its input; the last line gets zero.
                const auto readable_after =
                    static_cast<std::size_t>(text.data() + text.size() - (json_line.data() + json_line.size()));
                auto value = json::parse(json_line, "symbol " + std::string(name), counters, parser, readable_after);
                if (!value) return base::unexpected(std::move(value).error());
                // Recorded before the push, so the index is the new symbol's position.
                session.by_name.emplace(name, session.symbols.size());
                session.symbols.push_back(Symbol{std::move(*value), name, json_line});
                break;
            }
            case State::Complete:
                // Lines of only blanks may follow the section; anything else fails.
                if (!util::trim(line).empty()) return line_failure(number, "content after Symbols section");
                break;
        }
    }
    // Reached also when the text ends inside the CONFIG, command or Symbols section.
    if (state != State::Complete) return failure("format", "missing complete Symbols section");
    return session;
}

// Example: lines "a" and "b" give "a\nb", with no final line feed; the reserve counts one byte per
// line more than needed.
std::string header_text(const Session& session) {
    std::size_t size = 0;
    for (const auto line : session.header_lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < session.header_lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text.append(session.header_lines[i]);
    }
    return text;
}

}  // namespace measurement::larix
