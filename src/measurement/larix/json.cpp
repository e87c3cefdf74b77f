#include "measurement/larix/json.h"

#include <array>
#include <bit>
#include <optional>
#include <vector>

#include "base/byte_scan.h"
#include "measurement/json/read.h"
#include "measurement/json/read_fast.h"
#include "measurement/larix/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measurement::larix::json {

namespace {

constexpr std::array<bool, 256> make_delimiters() {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("\t\n\f\r ,:[]{}")) table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr std::array<bool, 256> kDelimiter = make_delimiters();

bool is_delimiter(char c) { return kDelimiter[static_cast<unsigned char>(c)]; }

// The word at `pos` when it stands alone between delimiters or text ends.
std::size_t bare_word_at(std::string_view text, std::size_t pos) {
    constexpr std::string_view kWords[] = {"-Infinity", "Infinity", "NaN"};
    if (pos > 0 && !is_delimiter(text[pos - 1])) return 0;
    for (const auto word : kWords) {
        if (text.substr(pos, word.size()) != word) continue;
        const std::size_t end = pos + word.size();
        if (end == text.size() || is_delimiter(text[end])) return word.size();
    }
    return 0;
}

std::size_t count_values(const Value& value) {
    std::size_t count = 1;
    if (const auto* array = value.array()) {
        for (const auto& element : *array) count += count_values(element);
    } else if (const auto* object = value.object()) {
        for (const auto& member : *object) count += count_values(member.value);
    }
    return count;
}

std::string value_limit_message() {
    return "JSON values exceed the " + std::to_string(kMaxParsedValues) + "-value parse limit";
}

// Offset of the first byte from `from` on that is one of `Stops`; the size
// when none is. Sixteen bytes a step where the machine compares them at once,
// eight (see base/byte_scan.h) elsewhere.
template <char... Stops>
std::size_t next_stop(std::string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#else
    namespace scan = base::byte_scan;
    for (; i + scan::kWord <= text.size(); i += scan::kWord) {
        const std::uint64_t word = scan::load(text.data() + i);
        const std::uint64_t mask = (scan::equal_to(word, static_cast<unsigned char>(Stops)) | ...);
        if (mask != 0) return i + scan::first(mask);
    }
#endif
    while (i < text.size() && ((text[i] != Stops) && ...)) ++i;
    return i;
}

// Inside a string only a quote or a backslash matters.
std::size_t string_stop(std::string_view text, std::size_t from) { return next_stop<'"', '\\'>(text, from); }

// Outside strings: a quote, or the first letter of a bare word ("-Infinity"
// is found at its "I"; minus signs are too common in numbers to stop at).
std::size_t word_stop(std::string_view text, std::size_t from) { return next_stop<'"', 'I', 'N'>(text, from); }

// `text` with the bare words quoted, nothing when it holds none (it is
// then parsed as it stands, without a copy); `opened`, when given, receives
// the offset in the result of every quote put before a word.
std::optional<std::string> quote_words(std::string_view text, std::vector<std::size_t>* opened) {
    std::string out;
    std::size_t copied = 0;  // text before this offset is already in `out`
    bool in_string = false;
    for (std::size_t i = 0;; ++i) {
        i = in_string ? string_stop(text, i) : word_stop(text, i);
        if (i >= text.size()) break;
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character belongs to the string
            } else {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        // "-Infinity" is seen at its "I", one byte after it begins; an "I"
        // after a minus sign can begin no other word.
        if (c == 'I' && i > 0 && text[i - 1] == '-') --i;
        if (const std::size_t length = bare_word_at(text, i)) {
            // Room for a few quoted words and the parser's padding.
            if (out.capacity() == 0) out.reserve(text.size() + 16 + measurement::json::FastParser::kPadding);
            out.append(text.substr(copied, i - copied));
            if (opened) opened->push_back(out.size());
            out.push_back('"');
            out.append(text.substr(i, length));
            out.push_back('"');
            i += length - 1;
            copied = i + 1;
        } else if (text[i] == '-') {
            ++i;  // past the minus sign, so that its "I" is not looked at again
        }
    }
    if (copied == 0) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

// The reader's message with its column moved back to the text as written:
// each word quoted before the fault on its line added two characters.
std::string position_in_original(const measurement::json::ReadFailure& failure_info, std::string_view prepared,
                                 const std::vector<std::size_t>& opened) {
    const std::string suffix =
        " at line " + std::to_string(failure_info.line) + " column " + std::to_string(failure_info.column);
    if (opened.empty() || failure_info.column == 0 || !failure_info.message.ends_with(suffix)) return failure_info.message;
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < failure_info.line; ++line) {
        const auto lf = prepared.find('\n', line_start);
        if (lf == std::string_view::npos) return failure_info.message;
        line_start = lf + 1;
    }
    const std::size_t fault = line_start + failure_info.column - 1;
    std::size_t added = 0;
    for (const auto quote : opened) {
        if (quote >= line_start && quote < fault) added += 2;
    }
    return failure_info.message.substr(0, failure_info.message.size() - suffix.size()) + " at line " +
           std::to_string(failure_info.line) + " column " + std::to_string(failure_info.column - added);
}

}  // namespace

std::string quote_bare_words(std::string_view text) {
    std::optional<std::string> quoted = quote_words(text, nullptr);
    return quoted ? std::move(*quoted) : std::string(text);
}

ReadResult<Value> parse(std::string_view text, std::string_view context, SessionCounters& counters) {
    measurement::json::FastParser parser;
    return parse(text, context, counters, parser, 0);
}

ReadResult<Value> parse(std::string_view text, std::string_view context, SessionCounters& counters,
                        measurement::json::FastParser& parser, std::size_t readable_after) {
    measurement::json::ReadOptions options;
    options.duplicates = measurement::json::DuplicateKeys::Reject;
    options.max_values = kMaxParsedValues - counters.parsed_values;
    options.float_lists = true;  // saved arrays are long lists of floats
    // Every bare word holds "NaN" or "Infinity"; a text with neither is
    // parsed as it stands, without the pre-pass.
    const bool may_hold_words =
        text.find("NaN") != std::string_view::npos || text.find("Infinity") != std::string_view::npos;
    std::vector<std::size_t> opened;
    std::optional<std::string> quoted_words = may_hold_words ? quote_words(text, &opened) : std::nullopt;
    std::string_view prepared = text;
    if (quoted_words) {
        // Blanks past the end let the fast path read the copy in place too.
        const std::size_t size = quoted_words->size();
        quoted_words->append(measurement::json::FastParser::kPadding, ' ');
        prepared = std::string_view(quoted_words->data(), size);
        readable_after = measurement::json::FastParser::kPadding;
    }
    // Valid texts take the fast path, read in place when the text goes on
    // past them; faults are found and placed by the positioned reader.
    std::size_t counted = 0;
    const bool padded = readable_after >= measurement::json::FastParser::kPadding;
    if (auto valid = parser.read_valid(prepared, options, &counted, padded)) {
        counters.parsed_values += counted;
        return std::move(*valid);
    }
    auto parsed = measurement::json::read_positioned(prepared, options);
    if (!parsed) {
        const auto& failure_info = parsed.error();
        using measurement::json::ErrorKind;
        if (failure_info.kind == ErrorKind::ValueLimit) return failure(context, value_limit_message());
        return failure(context, "invalid JSON: " + position_in_original(failure_info, prepared, opened));
    }
    counters.parsed_values += count_values(*parsed);
    if (counters.parsed_values > kMaxParsedValues) return failure(context, value_limit_message());
    return std::move(*parsed);
}

}  // namespace measurement::larix::json
