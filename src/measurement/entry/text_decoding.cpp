#include "measurement/entry/text_decoding.h"

#include <optional>

#include "measurement/entry/shift_jis.h"
#include "measurement/entry/utf16.h"
#include "measurement/util/unicode.h"

namespace measurement::entry {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (const std::uint8_t b : prefix) {
        if (bytes[i++] != b) return false;
    }
    return true;
}

// The decoding the first bytes choose for text that is not valid UTF-8.
std::optional<TextBuffer> legacy_decode(std::span<const std::uint8_t> bytes) {
    // A UTF-8 mark in front of invalid UTF-8 cannot decode.
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return std::nullopt;
    if (starts_with(bytes, {0xFF, 0xFE})) return decode_utf16(bytes.subspan(2), false);
    if (starts_with(bytes, {0xFE, 0xFF})) return decode_utf16(bytes.subspan(2), true);
    return decode_shift_jis(bytes);
}

}  // namespace

ReadError unknown_encoding_error() {
    return ReadError("Unknown binary format or text encoding; expected UTF-8 or valid Shift-JIS");
}

ReadResult<void> decode_text(std::span<const std::uint8_t> bytes, DecodedText& out) {
    // Plain ASCII, the common case, is told together with the NUL and
    // line-end tests in one pass; other texts are validated in full.
    const ByteSurvey survey = survey_bytes(bytes);
    out.survey.reset();
    if (survey.ascii || util::is_valid_utf8(bytes)) {
        out.owned = TextBuffer();
        out.text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out.legacy = false;
        if (survey.ascii) out.survey = survey;
        return {};
    }
    auto decoded = legacy_decode(bytes);
    if (!decoded) return base::unexpected(unknown_encoding_error());
    out.owned = std::move(*decoded);
    out.text = out.owned.view();
    out.legacy = true;
    return {};
}

}  // namespace measurement::entry
