/*
 * Tests how the entry decodes, normalises and routes measurement bytes, checks its HDF5 signature
 * search, and checks that Shift_JIS and gzip inputs read like the plain UTF-8 file plus notes.
 * `route_of` runs decoding, normalisation and route naming, the order the entry uses. The
 * real-file tests read the shared data directory and skip when it is absent. Several of them
 * assert exact file counts, so adding or removing a file in those directories breaks them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gzip_fixture.h"
#include "measurement/entry/gzip.h"
#include "measurement/entry/hdf5_signature.h"
#include "measurement/entry/normalize.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/entry/routes.h"
#include "measurement/entry/text_decoding.h"
#include "measurement/json/write.h"
#include "measurement/text/parse.h"

namespace {

using measurement_test::bytes_of;
namespace fs = std::filesystem;

// The route the entry would take for `bytes` of text, or the failure before it.
std::string route_of(const std::vector<std::uint8_t>& bytes) {
    // Decoding must come first: `normalize` works on the decoded text, and a decoding or NUL
    // failure is returned as an "error: " string so it can be compared like a route name.
    measurement::entry::DecodedText text;
    if (auto s = measurement::entry::decode_text(bytes, text); !s) return "error: " + s.error().message;
    if (auto s = measurement::entry::normalize(text); !s) return "error: " + s.error().message;
    return std::string(measurement::entry::route_name(text.text));
}

// The cases pin the order and exactness of each route check. Leading byte order marks are skipped
// before "##LARIX:", but spaces are not. The colon and upper case are required. An XTSP line wins
// over a later Athena line. An Athena header must be spelled with one space and a capital A. Empty
// text falls through to "text".
TEST(EntryRouting, FirstMatchingRouteInOrder) {
    struct Case {
        std::string text, route;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF##LARIX: 1.0\n", "larix"},
        {"##LARIX:", "larix"},
        {"##LARIX", "text"},
        {"  ##LARIX: 1.0\n", "text"},
        {"##larix: 1.0\n", "text"},
        {"DataFileName=C:\\data\\cu.dat\n", "xtunes"},
        {" \t\n DataFileName=x\n", "xtunes"},
        {"\n\n#XTSP FilePath=C:\\proj\\a.xtp\n", "xtunes"},
        {"#XTSP FilePath=x\n# Athena project\n", "xtunes"},
        {"   {\"a\": 1}", "athena"},
        {"\r\n# Athena project file\n", "athena"},
        {"\xE3\x80\x80# Athena project", "athena"},  // ideographic space is white space
        {"# athena project\n", "text"},
        {"#  Athena project\n", "text"},
        {"# energy mu\n8979 0.1\n", "text"},
        {"", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(route_of(bytes_of(c.text)), c.route) << c.text;
}

// A Larix session that decodes only as legacy text is refused instead of being read with a
// Shift-JIS note.
TEST(EntryRouting, LarixSessionsMustBeUtf8) {
    // Valid Shift_JIS, so the text decodes, but a session is never legacy text.
    const auto bytes = bytes_of("##LARIX: 1.0\n# \x82\xA0\n");
    auto result = measurement::parse_measurement(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Larix session text must use UTF-8");
}

// The entry's result for `bytes` is the plain-text reader's result for
// `text`, with `notes` appended on success.
void expect_text_reader_result(const std::vector<std::uint8_t>& bytes, std::string_view text,
                               const std::vector<std::string>& notes) {
    // `direct` is the reference: the plain-text reader on the already-decoded UTF-8 text, with no
    // notes.
    const auto direct = measurement::text::parse(text);
    const auto entry = measurement::parse_measurement(bytes);
    // Both must agree on success or failure; on failure only the messages are compared, since
    // there is no document.
    ASSERT_EQ(entry.has_value(), direct.has_value());
    if (!direct) {
        EXPECT_EQ(entry.error().message, direct.error().message);
        return;
    }
    // The entry's notes must come after all of the reader's own warnings, in the order given in
    // `notes`.
    auto expected = direct->warnings;
    expected.insert(expected.end(), notes.begin(), notes.end());
    EXPECT_EQ(entry->warnings, expected);
    // Apart from the notes, the document is the reader's.
    measurement::Measurement without_notes = *entry;
    // Replacing the warnings with the reader's makes the JSON comparison cover everything except
    // the notes already checked above.
    without_notes.warnings = direct->warnings;
    EXPECT_EQ(measurement::json::document_json(without_notes), measurement::json::document_json(*direct));
}

// Checks note order: the Shift-JIS note precedes the gzip note, because decoding happens on the
// unpacked payload. Plain UTF-8 gets no note at all.
TEST(EntryRouting, ShiftJisTextCarriesItsNoteBeforeTheGzipNote) {
    // "# 試料: Cu箔" in Shift_JIS, then a small table.
    const std::string sjis = "# \x8E\x8E\x97\xBF: Cu\x94\x93\n# energy mu\n8979.0 0.10\n8980.0 0.12\n";
    const std::string utf8 = "# \xE8\xA9\xA6\xE6\x96\x99: Cu\xE7\xAE\x94\n# energy mu\n8979.0 0.10\n8980.0 0.12\n";
    const std::string legacy = "Decoded legacy text as Shift-JIS; original bytes are unchanged.";
    EXPECT_EQ(route_of(bytes_of(sjis)), "text");
    expect_text_reader_result(bytes_of(sjis), utf8, {legacy});
    expect_text_reader_result(measurement_test::gzip(sjis), utf8, {legacy, "Source was gzip-compressed."});
    expect_text_reader_result(bytes_of(utf8), utf8, {});
}

// The cases show the signature is accepted at offset 0, 512 and 2048, but not at 768 or 256. A
// signature missing its last byte is rejected, both at 512 and at the start.
TEST(EntryHdf5, SignatureAtPowerOfTwoOffsets) {
    const std::vector<std::uint8_t> signature = {0x89, 0x48, 0x44, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
    auto with_signature = [&](std::size_t length, std::size_t offset) {
        std::vector<std::uint8_t> bytes(length, 'x');
        std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return bytes;
    };
    EXPECT_TRUE(measurement::entry::has_hdf5_signature(signature));
    EXPECT_TRUE(measurement::entry::has_hdf5_signature(with_signature(520, 512)));
    EXPECT_TRUE(measurement::entry::has_hdf5_signature(with_signature(4096, 2048)));
    EXPECT_FALSE(measurement::entry::has_hdf5_signature(with_signature(1024, 768)));
    EXPECT_FALSE(measurement::entry::has_hdf5_signature(with_signature(1024, 256)));
    std::vector<std::uint8_t> cut = with_signature(520, 512);
    cut.pop_back();
    EXPECT_FALSE(measurement::entry::has_hdf5_signature(cut));
    EXPECT_FALSE(measurement::entry::has_hdf5_signature(std::vector<std::uint8_t>(signature.begin(), signature.end() - 1)));
}

// ---- real files ------------------------------------------------------------

const fs::path kShared = VELMORA_SHARED_DATA_DIR;

// Reads the whole file as raw bytes, with no newline translation, so CR bytes and gzip data arrive
// unchanged.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Expands to a bare if statement, so it must stand as the first statement of a test; GTEST_SKIP
// returns from the test body.
#define REQUIRE_SHARED_DATA() \
    if (!fs::exists(kShared)) GTEST_SKIP() << "shared test data not present"

TEST(EntryRealFiles, GzipFilesUnwrapAndReachTheirRoute) {
    REQUIRE_SHARED_DATA();
    std::vector<std::pair<fs::path, std::string>> files = {
        {"larix/ZnSe_Feffit.larix", "larix"},
        {"text/PdZnO02_mt.CSV.gz", "text"},
        {"athena/json/FeFoil_QXAFS_Compare_gz.prj", "athena"},
        {"athena/json/Ni_FeNiS20_RT_gz.prj", "athena"},
        {"athena/json/athena3_gz.prj", "athena"},
    };
    // Every file in athena/gzip is added as an Athena project. With the five listed above, the
    // count of 14 requires exactly nine entries there.
    for (const auto& entry : fs::directory_iterator(kShared / "athena/gzip")) {
        files.emplace_back(fs::relative(entry.path(), kShared), "athena");
    }
    ASSERT_EQ(files.size(), 14u);
    for (const auto& [file, route] : files) {
        const auto bytes = read_file(kShared / file);
        ASSERT_TRUE(measurement::entry::is_gzip(bytes)) << file;
        // The unpack limit is 1 << 28, that is 268435456 bytes of payload.
        auto payload = measurement::entry::gunzip(bytes, std::size_t{1} << 28);
        ASSERT_TRUE(payload) << file << ": " << payload.error().message;
        EXPECT_EQ(route_of(std::vector<std::uint8_t>(payload->bytes().begin(), payload->bytes().end())), route)
            << file;
    }
}

TEST(EntryRealFiles, GzipWrappedFileReadsAsTheFileItselfPlusTheNote) {
    REQUIRE_SHARED_DATA();
    const auto plain = read_file(kShared / "x15b/x15b.dat");
    const auto direct = measurement::parse_measurement(plain);
    // The same bytes, compressed in the test, must give the direct result with only the gzip note
    // appended last, and the same format.
    const auto wrapped = measurement::parse_measurement(measurement_test::gzip(plain));
    ASSERT_EQ(direct.has_value(), wrapped.has_value());
    if (!direct) {
        EXPECT_EQ(direct.error().message, wrapped.error().message);
        return;
    }
    ASSERT_FALSE(wrapped->warnings.empty());
    EXPECT_EQ(wrapped->warnings.back(), "Source was gzip-compressed.");
    auto expected = direct->warnings;
    expected.push_back("Source was gzip-compressed.");
    EXPECT_EQ(wrapped->warnings, expected);
    EXPECT_EQ(wrapped->format, direct->format);
}

TEST(EntryRealFiles, Hdf5FilesCarryTheSignature) {
    REQUIRE_SHARED_DATA();
    int count = 0;
    // Every entry in the hdf5 directory must carry the signature, and the count check expects
    // exactly six.
    for (const auto& entry : fs::directory_iterator(kShared / "hdf5")) {
        EXPECT_TRUE(measurement::entry::has_hdf5_signature(read_file(entry.path()))) << entry.path();
        ++count;
    }
    EXPECT_EQ(count, 6);
}

TEST(EntryRealFiles, LineEndsAreNormalisedAndUtf8Kept) {
    REQUIRE_SHARED_DATA();
    for (const char* file : {"text/CR.dat", "ssrl_ascii/ssrla_crlf.dat", "lnls/lnls.dat", "athena/text/AsScorodite.prj"}) {
        const auto bytes = read_file(kShared / file);
        // Each file must actually contain a CR, or the no-CR check after normalising would prove
        // nothing.
        ASSERT_NE(std::find(bytes.begin(), bytes.end(), '\r'), bytes.end()) << file;
        measurement::entry::DecodedText text;
        ASSERT_TRUE(measurement::entry::decode_text(bytes, text)) << file;
        ASSERT_TRUE(measurement::entry::normalize(text)) << file;
        EXPECT_EQ(text.text.find('\r'), std::string_view::npos) << file;
        const auto lines = std::count(text.text.begin(), text.text.end(), '\n');
        EXPECT_GT(lines, 5) << file;
    }
    const auto xdi = read_file(kShared / "xdi/larch_NSLS6BM_2019.dat");
    measurement::entry::DecodedText text;
    ASSERT_TRUE(measurement::entry::decode_text(xdi, text));
    // The XDI file holds valid UTF-8, so it must not fall back to the legacy decoding.
    EXPECT_FALSE(text.legacy);
    EXPECT_NE(text.text.find("\xC3\x85"), std::string_view::npos);  // Å
}

}  // namespace
