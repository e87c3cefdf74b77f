#include "measurement/json/write.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_scan.h"
#include "base/shortest_decimal.h"

namespace measurement::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The shortest round-trip digits, in positional form between 1e-5 and 1e16
// ("0.00001", "100.0", always with a fraction) and as "d.ddde-x" outside it
// (no "+", no leading exponent zeros); null for NaN and the infinities.
// The longest text: a sign, 17 digits and "0.0000" or ".e-324", or 16 digits,
// 15 zeros and ".0" in positional form.
constexpr std::size_t kFloatTextChars = 40;

template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
    return std::copy(literal, literal + N - 1, p);
}

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL,
                                          10000000000000000000ULL};

// Decimal digits of a nonzero value: log10 estimated from the bit width
// (1233 / 4096 ~ log10 2), then corrected by one comparison.
int digit_count(std::uint64_t value) {
    const int estimate = (std::bit_width(value) * 1233) >> 12;
    return estimate + 1 - (value < kPowersOfTen[estimate] ? 1 : 0);
}

// The eight decimal digits of `value` (below 10^8, leading zeros kept) as
// text, the first digit in the lowest byte: the two halves of four digits,
// then their pairs, then the single digits are split in all lanes at once
// (multiplications by 10486 / 2^20 and 103 / 2^10 divide exactly by 100
// below 10^4 and by 10 below 100).
std::uint64_t eight_digits(std::uint32_t value) {
    static_assert(std::endian::native == std::endian::little, "digit lanes are laid out for little-endian words");
    const std::uint32_t upper = value / 10000;
    std::uint64_t lanes = upper | (std::uint64_t{value - upper * 10000} << 32);
    const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;
    lanes = hundreds | ((lanes - hundreds * 100) << 16);
    const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;
    lanes = tens | ((lanes - tens * 10) << 8);
    return lanes + 0x3030303030303030ULL;
}

constexpr std::uint64_t kZeros = 0x3030303030303030ULL;

// Digit text of a value of at most 24 digits, right-aligned in 24 bytes
// with leading zeros (and 8 more bytes of room after them, so that the
// digits can be copied in whole words): the digits start at `24 - n`.
struct DigitText {
    std::uint64_t words[4];
    const char* first(int n) const { return reinterpret_cast<const char*>(words) + 24 - n; }
};

DigitText digit_text(std::uint64_t value, int n) {
    if (n <= 8) return {{kZeros, kZeros, eight_digits(static_cast<std::uint32_t>(value)), kZeros}};
    const std::uint64_t upper = value / 100000000;
    const auto lower = static_cast<std::uint32_t>(value - upper * 100000000);
    if (n <= 16) return {{kZeros, eight_digits(static_cast<std::uint32_t>(upper)), eight_digits(lower), kZeros}};
    const auto top = static_cast<std::uint32_t>(upper / 100000000);
    const auto middle = static_cast<std::uint32_t>(upper - std::uint64_t{top} * 100000000);
    return {{eight_digits(top), eight_digits(middle), eight_digits(lower), kZeros}};
}

// Copies `n` (at most 24) bytes in whole words of eight: up to seven bytes
// past `n` are written at `to` and read at `from`.
void copy_words(char* to, const char* from, int n) {
    std::memcpy(to, from, 8);
    if (n > 8) std::memcpy(to + 8, from + 8, 8);
    if (n > 16) std::memcpy(to + 16, from + 16, 8);
}

// Writes the text into `text` (kFloatTextChars of room, all of which may be
// written); returns its end.
template <class Float>
char* shortest_text(char* text, Float value) {
    if (!std::isfinite(value)) return put(text, "null");
    const Float magnitude = std::fabs(value);
    if (magnitude == Float(0)) return std::signbit(value) ? put(text, "-0.0") : put(text, "0.0");
    const base::ShortestDecimal decimal = base::shortest_decimal(value);
    const int n = digit_count(decimal.digits);
    char* p = text;
    if (decimal.negative) *p++ = '-';
    if (magnitude >= Float(1e-5) && magnitude < Float(1e16)) {
        const int point = n + decimal.exponent;  // digits before the decimal point
        if (decimal.exponent > 0) {
            // An integer whose shortest digits end in zeros: every integer
            // spelling has as many characters, so the exact one is written
            // (for a double below 1e16 it is the same; a float may differ).
            p = std::to_chars(p, text + kFloatTextChars, static_cast<std::uint64_t>(magnitude)).ptr;
            return put(p, ".0");
        }
        const DigitText digits = digit_text(decimal.digits, n);
        const char* first = digits.first(n);
        if (decimal.exponent == 0) {
            copy_words(p, first, n);
            p += n;
            return put(p, ".0");
        }
        if (point > 0) {
            // At most 16 digits on either side of the point.
            copy_words(p, first, point);
            p[point] = '.';
            copy_words(p + point + 1, first + point, n - point);
            return p + n + 1;
        }
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', 8);  // at most four zeros: the value is at least 1e-5
        p += -point;
        copy_words(p, first, n);
        return p + n;
    }
    const DigitText digits = digit_text(decimal.digits, n);
    const char* first = digits.first(n);
    *p++ = first[0];
    if (n > 1) {
        *p++ = '.';
        copy_words(p, first + 1, n - 1);
        p += n - 1;
    }
    *p++ = 'e';
    const int exponent = decimal.exponent + n - 1;
    if (exponent < 0) *p++ = '-';
    return std::to_chars(p, text + kFloatTextChars, exponent < 0 ? -exponent : exponent).ptr;
}

template <class Out, class Float>
void write_shortest(Out& out, Float value) {
    char text[kFloatTextChars];
    out.append(text, shortest_text(text, value));
}

// A byte that is written escaped: a control character, '"' or '\\'.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The letter of a two-character escape ("\n"), 0 for bytes written as \u00xx.
constexpr auto kShortEscapes = [] {
    std::array<char, 256> letters{};
    letters['"'] = '"';
    letters['\\'] = '\\';
    letters['\b'] = 'b';
    letters['\t'] = 't';
    letters['\n'] = 'n';
    letters['\f'] = 'f';
    letters['\r'] = 'r';
    return letters;
}();

char* put_escape(char* p, unsigned char c) {
    *p++ = '\\';
    if (const char letter = kShortEscapes[c]) {
        *p++ = letter;
        return p;
    }
    p = put(p, "u00");
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 0xF];
    return p;
}

}  // namespace

namespace {

#if defined(__SSE2__)
constexpr std::size_t kStepBytes = 16;

// Flags (bit i for byte i) of the bytes among the 16 at `s` that need an escape.
std::uint32_t escape_flags(const char* s) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

std::size_t first_flag(std::uint32_t flags) { return static_cast<std::size_t>(std::countr_zero(flags)); }
#else
constexpr std::size_t kStepBytes = base::byte_scan::kWord;

// The same eight bytes at a time: only the first flag is exact.
std::uint64_t escape_flags(const char* s) {
    namespace scan = base::byte_scan;
    const std::uint64_t word = scan::load(s);
    return scan::less_than(word, 0x20) | scan::equal_to(word, '"') | scan::equal_to(word, '\\');
}

std::size_t first_flag(std::uint64_t flags) { return base::byte_scan::first(flags); }
#endif

template <class Out>
void write_string_into(Out& out, std::string_view text) {
    // The text goes through a local block a step of bytes at a time: each
    // step is copied whole and the output moves past its bytes up to the
    // first that needs an escape, so that escape-dense texts (JSON kept as
    // text) cost one step per escape and clean runs one per step.
    // The most one step writes: its bytes, or all but one and an escape of
    // six; and the closing quote.
    constexpr std::size_t kStepChars = kStepBytes + 8;
    char block[4096];
    char* p = block;
    char* const last = block + sizeof block - kStepChars;
    *p++ = '"';
    const char* s = text.data();
    const char* const end = s + text.size();
    while (s < end) {
        if (p > last) {
            out.append(block, p);
            p = block;
        }
        if (end - s >= static_cast<std::ptrdiff_t>(kStepBytes)) {
            const auto flags = escape_flags(s);
            std::memcpy(p, s, kStepBytes);
            if (flags == 0) {
                p += kStepBytes;
                s += kStepBytes;
                continue;
            }
            const std::size_t run = first_flag(flags);
            p += run;
            s += run;
        } else {
            // The last few bytes, fewer than a step.
            while (s < end && !needs_escape(static_cast<unsigned char>(*s))) *p++ = *s++;
            if (s == end) break;
        }
        p = put_escape(p, static_cast<unsigned char>(*s++));
    }
    *p++ = '"';
    out.append(block, p);
}

template <class Out>
void write_size_into(Out& out, std::size_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

template <class Out>
void write_float_array_into(Out& out, const std::vector<double>& values) {
    // Texts gather in a local block that is appended whole, not one by one.
    char block[4096];
    char* p = block;
    *p++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (static_cast<std::size_t>(block + sizeof block - p) < kFloatTextChars + 1) {
            out.append(block, p);
            p = block;
        }
        if (i) *p++ = ',';
        p = shortest_text(p, values[i]);
    }
    *p++ = ']';
    out.append(block, p);
}

template <class Out>
void write_text_map_into(Out& out, const TextMap& map) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out.push_back(',');
        first = false;
        write_string_into(out, key);
        out.push_back(':');
        write_string_into(out, value);
    }
    out.push_back('}');
}

template <class Out>
void write_energy_into(Out& out, const EnergyConversion& energy) {
    if (std::holds_alternative<EnergyEv>(energy)) {
        out += R"({"kind":"ev"})";
    } else if (std::holds_alternative<EnergyKev>(energy)) {
        out += R"({"kind":"kev"})";
    } else if (const auto* offset = std::get_if<EnergyOffsetEv>(&energy)) {
        out += R"({"kind":"offset_ev","offset_ev":)";
        write_shortest(out, offset->offset_ev);
        out.push_back('}');
    } else {
        const auto& bragg = std::get<EnergyBragg>(energy);
        out += R"({"kind":"bragg","d_spacing":)";
        write_shortest(out, bragg.d_spacing);
        out += R"(,"degrees_per_unit":)";
        write_shortest(out, bragg.degrees_per_unit);
        out.push_back('}');
    }
}

template <class Out>
void write_signal_into(Out& out, const SignalConversion& signal) {
    if (const auto* direct = std::get_if<SignalDirect>(&signal)) {
        out += R"({"kind":"direct","column":)";
        write_size_into(out, direct->column);
    } else if (const auto* trans = std::get_if<SignalTransmission>(&signal)) {
        out += R"({"kind":"transmission","incident":)";
        write_size_into(out, trans->incident);
        out += R"(,"transmitted":)";
        write_size_into(out, trans->transmitted);
    } else {
        const auto& ratio = std::get<SignalRatio>(signal);
        out += R"({"kind":"ratio","detectors":[)";
        for (std::size_t i = 0; i < ratio.detectors.size(); ++i) {
            if (i) out.push_back(',');
            write_size_into(out, ratio.detectors[i]);
        }
        out += R"(],"incident":)";
        write_size_into(out, ratio.incident);
    }
    out.push_back('}');
}

void repeat_text(std::string& out, std::size_t offset, std::size_t length) { out.append(out, offset, length); }
void repeat_text(DocumentText& out, std::size_t offset, std::size_t length) { out.repeat(offset, length); }

// The texts of the float arrays a document has written so far: an array
// equal to one of them (the same values, bit for bit) copies its text, as
// sessions repeat the same arrays under many names and writing shortest
// digits costs far more than comparing values. Short arrays are written
// as they come.
template <class Out>
class ArrayTexts {
public:
    void write(Out& out, const std::vector<double>& values) {
        if (values.size() < kShortest) {
            write_float_array_into(out, values);
            return;
        }
        const std::uint64_t key = fingerprint(values);
        const auto [first, last] = written_.equal_range(key);
        std::size_t compared = 0;
        for (auto it = first; it != last; ++it, ++compared) {
            if (compared == kMostCompared) {
                // Crafted arrays sharing one fingerprint must not make writing
                // quadratic: past a few candidates they are written out.
                write_float_array_into(out, values);
                return;
            }
            const Written& earlier = it->second;
            if (earlier.values->size() == values.size() &&
                std::memcmp(earlier.values->data(), values.data(), values.size() * sizeof(double)) == 0) {
                repeat_text(out, earlier.offset, earlier.length);
                return;
            }
        }
        const std::size_t offset = out.size();
        write_float_array_into(out, values);
        written_.emplace(key, Written{&values, offset, out.size() - offset});
    }

private:
    static constexpr std::size_t kShortest = 16;
    static constexpr std::size_t kMostCompared = 4;

    struct Written {
        const std::vector<double>* values;
        std::size_t offset;
        std::size_t length;
    };

    static std::uint64_t fingerprint(const std::vector<double>& values) {
        std::uint64_t h = values.size();
        for (const double value : values) h = std::rotl((h ^ std::bit_cast<std::uint64_t>(value)) * 0x9E3779B97F4A7C15ULL, 29);
        return h;
    }

    std::unordered_multimap<std::uint64_t, Written> written_;
};

template <class Out, class T, class F>
void write_list(Out& out, const std::vector<T>& items, F&& write_item) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        write_item(items[i]);
    }
    out.push_back(']');
}

template <class Out>
void write_column(Out& out, const MeasurementColumn& column, ArrayTexts<Out>& arrays) {
    out += R"({"name":)";
    write_string_into(out, column.name);
    out += R"(,"units":)";
    if (column.units) {
        write_string_into(out, *column.units);
    } else {
        out += "null";
    }
    out += R"(,"values":)";
    arrays.write(out, column.values);
    out.push_back('}');
}

template <class Out>
void write_candidate(Out& out, const SignalCandidate& candidate) {
    out += R"({"name":)";
    write_string_into(out, candidate.name);
    out += R"(,"mapping":{"energy_column":)";
    write_size_into(out, candidate.mapping.energy_column);
    out += R"(,"energy":)";
    write_energy_into(out, candidate.mapping.energy);
    out += R"(,"signal":)";
    write_signal_into(out, candidate.mapping.signal);
    out += "}}";
}

template <class Out>
void write_scan(Out& out, const MeasurementScan& scan, ArrayTexts<Out>& arrays) {
    out += R"({"id":)";
    write_string_into(out, scan.id);
    out += R"(,"label":)";
    write_string_into(out, scan.label);
    out += R"(,"columns":)";
    write_list(out, scan.columns, [&](const MeasurementColumn& c) { write_column(out, c, arrays); });
    out += R"(,"header":)";
    write_string_into(out, scan.header);
    out += R"(,"metadata":)";
    write_text_map_into(out, scan.metadata);
    out += R"(,"signals":)";
    write_list(out, scan.signals, [&](const SignalCandidate& c) { write_candidate(out, c); });
    out += R"(,"warnings":)";
    write_list(out, scan.warnings, [&](const std::string& w) { write_string_into(out, w); });
    out.push_back('}');
}

template <class Out>
void write_dataset(Out& out, const MeasurementDataset& dataset, ArrayTexts<Out>& arrays) {
    out += R"({"path":)";
    write_string_into(out, dataset.path);
    out += R"(,"shape":)";
    write_list(out, dataset.shape, [&](std::size_t n) { write_size_into(out, n); });
    out += R"(,"values":)";
    arrays.write(out, dataset.values);
    out += R"(,"imaginary":)";
    if (dataset.imaginary) {
        arrays.write(out, *dataset.imaginary);
    } else {
        out += "null";
    }
    out += R"(,"attributes":)";
    write_text_map_into(out, dataset.attributes);
    out.push_back('}');
}

// The reservation of the output, so that it is reserved once: numbers by
// their longest text, strings by their length and an eighth for escapes (a
// string has few of them as a rule; a document with more grows once, by
// doubling). A reservation near the written size lets the allocator hand
// back pages a previous document used, where a loose bound (every byte as
// \u00xx) was mapped fresh each time and faulted on every page it wrote.
constexpr std::size_t kMaxFloatChars = 24;  // "-1.7976931348623157e308" and a comma
constexpr std::size_t kMaxSizeChars = 21;   // 20 digits and a comma
constexpr std::size_t kRecordChars = 160;   // keys and punctuation of the largest record

std::size_t string_bound(std::string_view text) { return text.size() + text.size() / 8 + 3; }  // quotes, comma

std::size_t map_bound(const TextMap& map) {
    std::size_t n = 2;
    for (const auto& [key, value] : map) n += string_bound(key) + string_bound(value) + 1;
    return n;
}

std::size_t document_bound(const Measurement& document) {
    std::size_t n = kRecordChars + string_bound(document.format) + map_bound(document.metadata);
    for (const auto& w : document.warnings) n += string_bound(w);
    for (const auto& scan : document.scans) {
        n += kRecordChars + string_bound(scan.id) + string_bound(scan.label) + string_bound(scan.header) +
             map_bound(scan.metadata);
        for (const auto& column : scan.columns) {
            n += kRecordChars + string_bound(column.name) + (column.units ? string_bound(*column.units) : 0) +
                 kMaxFloatChars * column.values.size();
        }
        for (const auto& candidate : scan.signals) {
            n += 3 * kRecordChars + string_bound(candidate.name) + 3 * kMaxFloatChars;
            if (const auto* ratio = std::get_if<SignalRatio>(&candidate.mapping.signal)) {
                n += kMaxSizeChars * ratio->detectors.size();
            }
        }
        for (const auto& w : scan.warnings) n += string_bound(w);
    }
    for (const auto& dataset : document.datasets) {
        n += kRecordChars + string_bound(dataset.path) + kMaxSizeChars * dataset.shape.size() +
             kMaxFloatChars * dataset.values.size() + map_bound(dataset.attributes);
        if (dataset.imaginary) n += kMaxFloatChars * dataset.imaginary->size();
    }
    return n;
}

template <class Out>
void write_document(Out& out, const Measurement& document) {
    out.reserve(document_bound(document));
    ArrayTexts<Out> arrays;
    out += R"({"format":)";
    write_string_into(out, document.format);
    out += R"(,"scans":)";
    write_list(out, document.scans, [&](const MeasurementScan& s) { write_scan(out, s, arrays); });
    out += R"(,"datasets":)";
    write_list(out, document.datasets, [&](const MeasurementDataset& d) { write_dataset(out, d, arrays); });
    out += R"(,"metadata":)";
    write_text_map_into(out, document.metadata);
    out += R"(,"warnings":)";
    write_list(out, document.warnings, [&](const std::string& w) { write_string_into(out, w); });
    out.push_back('}');
}

}  // namespace

void write_string(std::string& out, std::string_view text) { write_string_into(out, text); }
void write_float(std::string& out, double value) { write_shortest(out, value); }
void write_float32(std::string& out, float value) { write_shortest(out, value); }
void write_size(std::string& out, std::size_t value) { write_size_into(out, value); }
void write_float_array(std::string& out, const std::vector<double>& values) { write_float_array_into(out, values); }
void write_text_map(std::string& out, const TextMap& map) { write_text_map_into(out, map); }
void write_energy(std::string& out, const EnergyConversion& energy) { write_energy_into(out, energy); }
void write_signal(std::string& out, const SignalConversion& signal) { write_signal_into(out, signal); }

std::string document_json(const Measurement& document) {
    std::string out;
    write_document(out, document);
    return out;
}

DocumentText document_text(const Measurement& document) {
    DocumentText out;
    write_document(out, document);
    return out;
}

}  // namespace measurement::json
