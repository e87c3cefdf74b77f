// The ZnSe Feffit session saved by Larix (tests/data/larix, gzip-compressed
// as published; unpacked here with the system gzip so that the reader is
// tested on its own).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "measurement/larix/parse.h"

using namespace measurement;

namespace {

std::string unpacked_corpus() {
    const std::string command = "gzip -dc '" VELMORA_TEST_DATA_DIR "/larix/ZnSe_Feffit.larix' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    return pclose(pipe) == 0 ? text : std::string();
}

TEST(LarixCorpus, ZnSeFeffitSession) {
    const std::string text = unpacked_corpus();
    if (text.empty()) GTEST_SKIP() << "gzip is not available to unpack the corpus session";
    ASSERT_EQ(text.size(), 3'873'180u);
    const auto m = larix::parse(text);
    ASSERT_TRUE(m) << m.error().message;

    // Nine symbols declared and serialised: no count note.
    EXPECT_EQ(m->warnings, std::vector<std::string>{
                               "Larix session configuration, commands and Python objects are preserved as text; no code "
                               "or external source paths are evaluated."});
    EXPECT_EQ(m->metadata.at("larix.symbol_order"),
              R"(["_feffcache","_feffit_dataset","_feffit_params","_feffit_result","_feffit_trans","_feffpaths",)"
              R"("_xasgroups","npaths","znseznxaf"])");
    EXPECT_TRUE(m->metadata.at("larix.header").starts_with("##LARIX: 1.0      Larch Session File\n##Date Saved:"));
    EXPECT_TRUE(m->metadata.at("larix.header").ends_with("\n##</CONFIG>"));
    EXPECT_EQ(m->metadata.at("larix.session_text"), text);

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
    EXPECT_TRUE(scan.header.starts_with(m->metadata.at("larix.header") + "\n<:znseznxaf:>\n{"));
}

}  // namespace
