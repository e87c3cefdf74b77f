#include "measurement/entry/parse_measurement.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "measurement/entry/gzip.h"
#include "measurement/entry/hdf5_signature.h"
#include "measurement/entry/byte_survey.h"
#include "measurement/entry/normalize.h"
#include "measurement/entry/routes.h"
#include "measurement/entry/text_decoding.h"
#include "measurement/formats/binary.h"
#include "measurement/hdf5/parse.h"
#include "measurement/text/parse.h"

namespace measurement {

namespace {

// 256 MiB: the most a file, or the payload of its gzip wrapper, may hold
// (equal is accepted).
constexpr std::size_t kInputLimit = std::size_t{1} << 28;

constexpr const char* kLegacyNote = "Decoded legacy text as Shift-JIS; original bytes are unchanged.";
constexpr const char* kGzipNote = "Source was gzip-compressed.";

// The payload of a gzip file, read as the file itself would be; the gzip note
// follows every note of the inner read.
ReadResult<Measurement> parse_gzip(std::span<const std::uint8_t> bytes, const hdf5::ReaderOptions& hdf5_reader) {
    auto payload = entry::gunzip(bytes, kInputLimit);
    if (!payload) return base::unexpected(std::move(payload).error());
    // One level only: a payload that is gzip again is refused before any reader runs.
    if (entry::is_gzip(payload->bytes())) return fail("Nested gzip containers are unsupported");
    auto result = parse_measurement(payload->bytes(), hdf5_reader);
    if (result) result->warnings.emplace_back(kGzipNote);
    return result;
}

// A long text whose first bytes are plain ASCII is most likely a table that
// is ASCII throughout; it is read as it stands when it would go to the
// plain-text reader, which checks every byte while cutting lines (saving a
// pass over the whole text, and for a text whose line ends are all lone
// carriage returns the copy that normalising would make of it) and gives it
// back when it holds a NUL, a line end of the other kind or bytes that are
// not valid UTF-8.
constexpr std::size_t kRawHeadBytes = std::size_t{64} << 10;

bool holds(std::span<const std::uint8_t> bytes, char c) { return std::memchr(bytes.data(), c, bytes.size()) != nullptr; }

std::optional<ReadResult<Measurement>> parse_raw_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kRawHeadBytes) return std::nullopt;
    const auto head = bytes.first(kRawHeadBytes);
    const entry::ByteSurvey survey = entry::survey_bytes(head);
    if (!survey.ascii || survey.nul) return std::nullopt;
    // The line end the text is cut at is the one its start holds, and the
    // other is refused wherever it is found. A stray one, or a NUL, is
    // likeliest at either end; the end is looked at too, so that such a text
    // does not pay for a read it discards.
    const char other_end = survey.carriage_return ? '\n' : '\r';
    if (survey.carriage_return && holds(head, other_end)) return std::nullopt;
    const auto tail = bytes.last(kRawHeadBytes);
    if (holds(tail, other_end) || holds(tail, '\0')) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The routes' tests are the same on the text as on its normalised form:
    // none of their marks holds a line end, and both line ends are white space.
    if (entry::route_name(text) != "text") return std::nullopt;
    return text::parse_raw(text);
}

// Decoding, normalising and routing of anything that is not a binary format.
ReadResult<Measurement> parse_text(std::span<const std::uint8_t> bytes) {
    if (auto raw = parse_raw_text(bytes)) return std::move(*raw);
    entry::DecodedText text;
    if (auto decoded = entry::decode_text(bytes, text); !decoded) return base::unexpected(std::move(decoded).error());
    if (auto normalized = entry::normalize(text); !normalized) {
        return base::unexpected(std::move(normalized).error());
    }
    auto result = entry::route_text(text.text, text.legacy);
    if (result && text.legacy) result->warnings.emplace_back(kLegacyNote);
    return result;
}

}  // namespace

ReadResult<Measurement> parse_measurement(std::span<const std::uint8_t> bytes,
                                          const hdf5::ReaderOptions& hdf5_reader) {
    if (bytes.size() > kInputLimit) return fail("Measurement exceeds the 256 MiB input limit");
    if (entry::is_gzip(bytes)) return parse_gzip(bytes, hdf5_reader);
    if (entry::has_hdf5_signature(bytes)) return hdf5::parse(bytes, hdf5_reader);
    if (auto binary = binary::parse(bytes)) return std::move(*binary);
    return parse_text(bytes);
}

}  // namespace measurement
