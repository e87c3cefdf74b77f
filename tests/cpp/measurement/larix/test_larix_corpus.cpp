// The ZnSe Feffit session saved by Larix (tests/data/larix, gzip-compressed
// as published).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measurement/entry/gzip.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/larix/parse.h"

using namespace measurement;

namespace {

// The session-level note that a successful Larix parse lists first; the generic entry adds its
// gzip note after it.
constexpr std::string_view kPreservedNote =
    "Larix session configuration, commands and Python objects are preserved as text; no code or external source "
    "paths are evaluated.";

// Reads the compressed corpus whole; a stream that failed to open yields an empty vector rather
// than throwing.
std::vector<std::uint8_t> corpus_bytes() {
    std::ifstream file(VELMORA_TEST_DATA_DIR "/larix/ZnSe_Feffit.larix", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The generic entry recognises both the gzip wrapper and the Larix format by itself, and appends
// its own note after the parser's.
TEST(LarixCorpus, ThroughTheEntry) {
    const auto m = parse_measurement(corpus_bytes());
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->format, "larix");
    EXPECT_EQ(m->warnings, (std::vector<std::string>{std::string(kPreservedNote), "Source was gzip-compressed."}));
    EXPECT_EQ(m->scans.size(), 2u);
    EXPECT_EQ(m->datasets.size(), 568u);
}

TEST(LarixCorpus, ZnSeFeffitSession) {
    const auto bytes = corpus_bytes();
    // Decompresses directly with a 256 MiB (1 << 28) output cap, so the Larix parser can then be
    // called on the raw text.
    const auto unpacked = entry::gunzip(bytes, std::size_t{1} << 28);
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    const std::string text(reinterpret_cast<const char*>(unpacked->bytes().data()), unpacked->size());
    // Pinning the decompressed size catches a changed or truncated corpus before any content is
    // checked.
    ASSERT_EQ(text.size(), 3'873'180u);
    const auto m = larix::parse(text);
    ASSERT_TRUE(m) << m.error().message;

    // Nine symbols declared and serialised: no count note.
    EXPECT_EQ(m->warnings, std::vector<std::string>{std::string(kPreservedNote)});
    // The symbol names are recorded as a JSON array in metadata.
    EXPECT_EQ(m->metadata.at("larix.symbol_order"),
              R"(["_feffcache","_feffit_dataset","_feffit_params","_feffit_result","_feffit_trans","_feffpaths",)"
              R"("_xasgroups","npaths","znseznxaf"])");
    EXPECT_TRUE(m->metadata.at("larix.header").starts_with("##LARIX: 1.0      Larch Session File\n##Date Saved:"));
    EXPECT_TRUE(m->metadata.at("larix.header").ends_with("\n##</CONFIG>"));
    // The whole session text is kept verbatim, so symbols that become neither scans nor datasets
    // are still preserved.
    EXPECT_EQ(m->metadata.at("larix.session_text"), text);

    // Counts element types across all datasets. Only complex (<c16) arrays may carry an imaginary
    // part, and 528 real plus 40 complex accounts for all 568.
    std::size_t f8 = 0, c16 = 0;
    for (const auto& d : m->datasets) {
        EXPECT_EQ(d.attributes.at("larix.encoding"), "Array");
        const auto& dtype = d.attributes.at("larix.dtype");
        f8 += dtype == "<f8";
        c16 += dtype == "<c16";
        EXPECT_EQ(d.imaginary.has_value(), dtype == "<c16") << d.path;
    }
    EXPECT_EQ(m->datasets.size(), 568u);
    EXPECT_EQ(f8, 528u);
    EXPECT_EQ(c16, 40u);

    ASSERT_EQ(m->scans.size(), 2u);
    // The fit result scan comes first. Having no energy/mu pair, it gets no columns, and the
    // not-absorption note is its second warning.
    const auto& result = m->scans[0];
    EXPECT_EQ(result.id, "_feffit_result");
    EXPECT_TRUE(result.columns.empty());
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[1],
              "This Larix group is not a declared energy/mu absorption pair; inspect its saved quantities before "
              "mapping.");

    const auto& scan = m->scans[1];
    EXPECT_EQ(scan.id, "znseznxaf");
    EXPECT_EQ(scan.label, "znse_zn_xafs.001");
    EXPECT_EQ(scan.columns.size(), 17u);
    for (const auto& column : scan.columns) EXPECT_EQ(column.values.size(), 469u) << column.name;
    EXPECT_EQ(scan.columns[0].name, "energy");
    EXPECT_EQ(scan.columns[1].name, "mu");
    EXPECT_EQ(scan.columns[0].values[0], 9509.0);
    EXPECT_EQ(scan.columns[1].values[0], -0.495112717572233);
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "stored Larix absorption");
    // A scan's header is the session header, then the symbol's marker line, then its JSON text.
    EXPECT_TRUE(scan.header.starts_with(m->metadata.at("larix.header") + "\n<:znseznxaf:>\n{"));
}

}  // namespace
