// Beamline profiles and text dialects on the real files of the shared
// collection (skipped when it is absent): names, candidates, calibrated
// energies and the copies that must give identical documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../text/text_fixture.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"
#include "measurement/model/arrays.h"

namespace fs = std::filesystem;
using namespace text_fixture;
using V = std::vector<std::string>;

namespace {

// Every test is skipped when the shared data directory is missing.
class ProfileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(root)) GTEST_SKIP() << "shared test data not present";
    }

    // Runs the general entry point on the file's bytes, so format detection is tested too. On
    // failure it records the error and returns a "<failed>" measurement with one empty scan, so
    // callers' scans[0] stays valid.
    measurement::Measurement read(const char* name) const {
        std::ifstream in(root / name, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto document = measurement::parse_measurement(bytes);
        if (!document) {
            ADD_FAILURE() << name << ": " << document.error().message;
            return measurement::measurement("<failed>", {measurement::MeasurementScan{}});
        }
        return std::move(*document);
    }

    // The energy of the first row under the scan's single candidate.
    double first_energy(const char* name) const {
        const auto document = read(name);
        const auto arrays = measurement::arrays(document.scans[0], nullptr);
        // A failed conversion or an empty energy array is reported, and 0.0 is returned so the
        // caller's EXPECT_DOUBLE_EQ also fails.
        if (!arrays || arrays->energy.empty()) {
            ADD_FAILURE() << name << ": " << (arrays ? "no rows" : arrays.error().message);
            return 0.0;
        }
        return arrays->energy[0];
    }

    const fs::path root = VELMORA_SHARED_DATA_DIR;
};

TEST_F(ProfileFiles, Dialects) {
    auto scan = read("lnls/lnls.dat").scans[0];
    EXPECT_EQ(scan.columns[0].name, "energy");
    EXPECT_EQ(scan.columns[0].values.size(), 999u);
    // row_date_time holds one entry per row joined by newlines, so 999 rows give 998 newlines.
    const std::string& dates = scan.metadata.at("row_date_time");
    EXPECT_EQ(std::count(dates.begin(), dates.end(), '\n'), 998);

    // Expected row and column counts for each SRS file.
    const struct {
        const char* name;
        std::size_t rows, columns;
    } srs[] = {{"srs/dubble.dat", 377, 15}, {"srs/srs32.dat", 353, 38}, {"srs/srs9.dat", 397, 15},
               {"srs/srsc.dat", 205, 7}};
    for (const auto& file : srs) {
        scan = read(file.name).scans[0];
        ASSERT_EQ(scan.columns.size(), file.columns) << file.name;
        EXPECT_EQ(scan.columns[0].values.size(), file.rows) << file.name;
    }

    // Both the plain and the convolved output give the single "<xanes>" candidate. Its energy
    // offset equals the stored fdmnes.e_edge_ev of 20000.
    for (const char* name : {"fdmnes/FDMNES_2022_Mo2C_out.dat", "fdmnes/FDMNES_2022_Mo2C_out_conv.dat"}) {
        const auto document = read(name);
        EXPECT_EQ(document.format, "fdmnes");
        scan = document.scans[0];
        EXPECT_EQ(scan.metadata.at("fdmnes.e_edge_ev"), "20000");
        ASSERT_EQ(candidate_names(scan), (V{"<xanes>"}));
        EXPECT_EQ(scan.signals[0].mapping.energy,
                  (measurement::EnergyConversion{measurement::EnergyOffsetEv{20000}}));
    }
}

TEST_F(ProfileFiles, Calibrations) {
    auto scan = read("9809/pfbl12c.dat").scans[0];
    ASSERT_EQ(candidate_names(scan), (V{"it_4"}));
    // The one candidate uses a Bragg conversion with the two constants shown, and its first
    // converted energy is pinned to full double precision.
    EXPECT_EQ(scan.signals[0].mapping.energy,
              (measurement::EnergyConversion{measurement::EnergyBragg{3.13551, 1.0}}));
    EXPECT_DOUBLE_EQ(first_energy("9809/pfbl12c.dat"), 12049.08320257476);

    scan = read("9809/PF9A_2022.dat").scans[0];
    ASSERT_EQ(candidate_names(scan), (V{"fluorescence_4"}));
    // This file's candidate is a ratio of columns rather than a single column.
    EXPECT_TRUE(std::holds_alternative<measurement::SignalRatio>(scan.signals[0].mapping.signal));

    EXPECT_DOUBLE_EQ(first_energy("lytle/lytle.dat"), 8878.761532284523);
}

TEST_F(ProfileFiles, BeamlineKeys) {
    // The hxma file gets the cls_acquisition format and two candidates, the second a raw ratio
    // marked uncorrected.
    auto document = read("cls_acquisition/hxma.dat");
    EXPECT_EQ(document.format, "cls_acquisition");
    EXPECT_EQ(candidate_names(document.scans[0]),
              (V{"HXMA transmission", "BL1606-ID1:mcs03:fbk / BL1606-ID1:mcs04:fbk (uncorrected)"}));
    document = read("cls_acquisition/ORP5.000");
    // This file's columns come out numbered from column_1, and no signal is offered.
    EXPECT_EQ(document.scans[0].columns[0].name, "column_1");
    EXPECT_TRUE(document.scans[0].signals.empty());

    // Every one of the 32 candidates must be offered.
    EXPECT_EQ(read("ssrl_micro/SSRLmicro_2008_lf.dat").scans[0].signals.size(), 32u);

    // The full and trimmed B18 files both get format b18 and a warning beginning "B18 rows".
    for (const char* name : {"b18/Mo_K_B18_2015_full.dat", "b18/Mo_K_B18_2015_trimmed.dat"}) {
        document = read(name);
        EXPECT_EQ(document.format, "b18");
        EXPECT_NE(std::find_if(document.scans[0].warnings.begin(), document.scans[0].warnings.end(),
                               [](const std::string& w) { return w.starts_with("B18 rows"); }),
                  document.scans[0].warnings.end());
    }
    // These files are not given a beamline key and stay in the generic text format.
    for (const char* name : {"text/I20_Br_K_2015.dat", "text/I20_Cu_K_2013.dat"}) EXPECT_EQ(read(name).format, "text");

    document = read("aps_12bm/APS12BM_2019.dat");
    {
        const auto& scan = document.scans[0];
        // The 26 columns start with Energy in keV, so the mu01 candidate carries a keV conversion.
        ASSERT_EQ(scan.columns.size(), 26u);
        EXPECT_EQ(scan.columns[0].name, "Energy");
        EXPECT_EQ(scan.columns[0].units.value_or(""), "keV");
        EXPECT_EQ(scan.columns[25].name, "TC1");
        ASSERT_EQ(candidate_names(scan), (V{"mu01"}));
        EXPECT_EQ(scan.signals[0].mapping.energy, (measurement::EnergyConversion{measurement::EnergyKev{}}));
    }

    const auto ssrl = read("ssrl_ascii/SSRL1_2006_lf.dat").scans[0];
    ASSERT_EQ(candidate_names(ssrl), (V{"transmission"}));
    // The energy column is looked up through energy_column, and here it is "Achieved Energy".
    EXPECT_EQ(ssrl.columns[ssrl.signals[0].mapping.energy_column].name, "Achieved Energy");
}

TEST_F(ProfileFiles, HeaderKeyedAndConflictRules) {
    // The header names four sample channels, giving four transmission candidates in order.
    EXPECT_EQ(candidate_names(read("text/re4chan.000").scans[0]),
              (V{"sample 1 transmission", "sample 2 transmission", "sample 3 transmission", "sample 4 transmission"}));
    EXPECT_EQ(candidate_names(read("text/NSLS_XDAC_2011.dat").scans[0]),
              (V{"transmission", "reference", "Ifch1 / I0 (uncorrected)", "Ifch2 / I0 (uncorrected)",
                 "Ifch3 / I0 (uncorrected)", "Ifch4 / I0 (uncorrected)"}));
    const auto cmc = read("spec/cmc_APS9BM_2006.dat").scans[0];
    // The CMC file must carry a warning beginning "CMC raw".
    EXPECT_NE(std::find_if(cmc.warnings.begin(), cmc.warnings.end(),
                           [](const std::string& w) { return w.starts_with("CMC raw"); }),
              cmc.warnings.end());
    // Each malformed XDI file offers no signal, and its last two warnings are the conflict note
    // followed by the explicit-selection note.
    for (const char* name : {"xdi/malformed/bad_08.xdi", "xdi/malformed/bad_09.xdi", "xdi/malformed/bad_10.xdi"}) {
        const auto scan = read(name).scans[0];
        EXPECT_TRUE(scan.signals.empty()) << name;
        EXPECT_EQ(scan.warnings.back(), "Select axis units and detector arithmetic explicitly before creating a spectrum.");
        EXPECT_EQ(scan.warnings[scan.warnings.size() - 2],
                  "Conflicting channel metadata requires explicit signal selection.");
    }
}

TEST_F(ProfileFiles, CopiesGiveIdenticalDocuments) {
    // Each pair, line-ending copies among them, must serialise to identical JSON; the first name
    // labels a failure.
    const char* const pairs[][2] = {{"ssrl_ascii/ssrla_crlf.dat", "ssrl_ascii/SSRL1_2006_lf.dat"},
                                    {"ssrl_micro/ssrlmicro_crlf.dat", "ssrl_micro/SSRLmicro_2008_lf.dat"},
                                    {"text/x23a2med.dat", "text/NSLS_XDAC_2011.dat"}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(measurement::json::document_json(read(pair[0])), measurement::json::document_json(read(pair[1])))
            << pair[0];
    }
}

}  // namespace
