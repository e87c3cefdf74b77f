#include "measurement/text/parse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "measurement/text/dialects/dialects.h"
#include "measurement/text/format.h"
#include "measurement/text/marks.h"
#include "measurement/text/raw_bytes.h"
#include "measurement/text/sections.h"
#include "measurement/text/table.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

// Texts up to this size are searched whole before they are read; a longer
// text is read under the format its first lines suggest, and the searches
// over the rest are made by the table reader on the way (Marks).
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;

ReadResult<Measurement> read_dialect(Dialect which, std::string_view text) {
    switch (which) {
        case Dialect::kLnls: return lnls(text);
        case Dialect::kRitsumeikan: return ritsumeikan(text);
        case Dialect::kSrs: return srs(text);
        case Dialect::kFdmnes: return fdmnes(text);
    }
    return fail("this text dialect is not readable");
}

// The first lines of a long text, up to its last line feed within the first
// kHeadBytes (none when the first line is longer).
std::string_view head_of(std::string_view text) {
    const std::size_t feed = text.rfind('\n', kHeadBytes);
    return text.substr(0, feed == std::string_view::npos ? 0 : feed + 1);
}

// Every scan of a text under `format` (one that is no dialect's).
ReadResult<Measurement> read_marked_scans(std::string_view text, std::string format, char line_end) {
    auto read = read_scans(text, format, line_end);
    if (!read) return base::unexpected(std::move(read.error()));
    Measurement result = measurement(std::move(format), std::move(read->scans));
    result.warnings = std::move(read->warnings);
    return result;
}

// With the marks of the whole text known.
ReadResult<Measurement> read_marked(std::string_view text, const Marks& marks) {
    if (const auto which = dialect(text, marks)) return read_dialect(*which, text);
    return read_marked_scans(text, format_name(text, marks), '\n');
}

// `parse_raw` of a text whose line ends are all lone carriage returns: it
// holds no line feed (else the read finds it unclean), so normalising would
// turn each carriage return into a line feed where it stands, and the text is
// read cut at them instead. The tests on the start of the text (dialect,
// format name) are made on its first lines normalised, which tell them
// apart as the whole text would: each looks at no more than the first two
// lines and the first visible character.
std::optional<ReadResult<Measurement>> parse_raw_returns(std::string_view text) {
    const std::size_t last = text.rfind('\r', kHeadBytes);
    if (last == std::string_view::npos) return std::nullopt;
    std::string start(text.substr(0, last + 1));
    if (start.find('\n') != std::string::npos) return std::nullopt;
    std::replace(start.begin(), start.end(), '\r', '\n');
    if (std::count(start.begin(), start.end(), '\n') < 2 || util::trim_start(start).empty()) return std::nullopt;

    const Marks head = marks_of(start);
    if (dialect(start, head)) return std::nullopt;
    const std::string guess = format_name(start, head);
    Marks seen;
    RawBytes raw;
    auto scan = table(SplitText({}, text, '\r'), guess, 0, &seen, &raw);
    if (!scan || raw.unclean) return std::nullopt;
    // The dialects read a text of line feeds only.
    if (dialect(start, seen)) return std::nullopt;
    std::string format = format_name(start, seen);
    if (seen.headings < 2 && format == guess) {
        std::vector<MeasurementScan> scans;
        scans.push_back(std::move(*scan));
        return measurement(std::move(format), std::move(scans));
    }
    scan = base::unexpected(ReadError());
    return read_marked_scans(text, std::move(format), '\r');
}

}  // namespace

ReadResult<Measurement> parse(std::string_view text) {
    if (text.size() <= kHeadBytes) return read_marked(text, marks_of(text));

    // Marks found in the head hold for the whole text; a mark only the rest
    // holds can change the format, which the check after the read catches.
    const Marks head = marks_of(head_of(text));
    if (dialect(text, head)) return read_marked(text, marks_of(text));
    const std::string guess = format_name(text, head);
    Marks seen;
    auto scan = table(text, guess, 0, &seen);
    if (!scan) return read_marked(text, marks_of(text));
    if (seen.headings < 2 && !dialect(text, seen) && format_name(text, seen) == guess) {
        std::vector<MeasurementScan> scans;
        scans.push_back(std::move(*scan));
        return measurement(guess, std::move(scans));
    }
    scan = base::unexpected(ReadError());  // its values are not needed any more
    return read_marked(text, seen);
}

std::optional<ReadResult<Measurement>> parse_raw(std::string_view text) {
    if (text.size() <= kHeadBytes) return std::nullopt;
    // A carriage return among the first lines: the text can be read as it
    // stands only cut at carriage returns.
    if (std::memchr(text.data(), '\r', kHeadBytes + 1) != nullptr) return parse_raw_returns(text);
    const Marks head = marks_of(head_of(text));
    if (dialect(text, head)) return std::nullopt;
    const std::string guess = format_name(text, head);
    Marks seen;
    RawBytes raw;
    auto scan = table(text, guess, 0, &seen, &raw);
    // A failed read may have stopped early, before every byte was checked.
    // Bytes beyond ASCII were found valid UTF-8 by the reader (the start is
    // ASCII, so no byte-order mark is to be removed either).
    if (!scan || raw.unclean) return std::nullopt;
    if (seen.headings < 2 && !dialect(text, seen) && format_name(text, seen) == guess) {
        std::vector<MeasurementScan> scans;
        scans.push_back(std::move(*scan));
        return measurement(guess, std::move(scans));
    }
    // Every byte was checked and found clean: the text is its own decoded,
    // normalised form.
    scan = base::unexpected(ReadError());
    return read_marked(text, seen);
}

}  // namespace measurement::text
