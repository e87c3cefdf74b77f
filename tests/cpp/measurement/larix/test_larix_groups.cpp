/*
 * Runs larix::parse on small sessions built by the session helper and checks how each symbol's
 * JSON becomes scans, datasets and warnings. A Group with matching energy and mu arrays gets them
 * and other same-length real vectors as columns, plus one absorption signal whose energy
 * conversion follows energy_units. Without that pair, the columns follow the first vector's length
 * and a warning explains why there is no signal. Every stored array also becomes a dataset at an
 * escaped path. The _xasgroups index supplies display labels, and a malformed index fails the
 * whole parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larix_session_text.h"
#include "measurement/larix/parse.h"

using namespace measurement;
using larix_test::floats;
using larix_test::session;

namespace {

// The note every Group scan carries first.
constexpr std::string_view kArchivalNote =
    "Saved Larix arrays and settings are archival. Import uses stored energy/mu and does not rerun normalization, "
    "background subtraction, Fourier transforms or detector corrections.";
// Added when a Group lacks the energy/mu pair or declares a datatype such as "xanes".
constexpr std::string_view kNotAbsorptionNote =
    "This Larix group is not a declared energy/mu absorption pair; inspect its saved quantities before mapping.";
// Added when energy_units is absent or not a string; the energy column is then labelled eV.
constexpr std::string_view kAssumedEvNote =
    "Larix energy/mu uses eV by the Larch XAS convention; no energy_units declaration was saved.";
// Added when energy_units is a string outside the recognised spellings; no signal is mapped and
// the energy column gets no units.
constexpr std::string_view kUnknownUnitsNote = "Unrecognized Larix energy units require an explicit mapping.";

// Wraps the members in a JSON object marked with the Group class.
std::string group(std::string_view members) { return R"({"__class__": "Group", )" + std::string(members) + "}"; }

std::vector<std::string> names(const MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& c : scan.columns) out.push_back(c.name);
    return out;
}

TEST(LarixGroups, EnergyAndMuBecomeTheAbsorptionSignal) {
    // Only the length-3 real one-dimensional arrays directly in the group become columns. "short",
    // the complex "chi", the 3x1 "grid" and the nested "deeper/x" stay datasets only.
    const std::string json = group(R"("energy": )" + floats("1, 2, 3", 3) + R"(, "mu": )" + floats("0.1, 0.2, 0.3", 3) +
                                   R"(, "i0": )" + floats("5, 6, 7", 3) + R"(, "short": )" + floats("1", 1) +
                                   R"(, "chi": {"__class__": "Array", "__dtype__": "complex128", "__shape__": [3], "value": [[1,2,3],[4,5,6]]})" +
                                   R"(, "grid": {"__class__": "Array", "__dtype__": "float64", "__shape__": [3, 1], "value": [1,2,3]})" +
                                   R"(, "deeper": {"x": )" + floats("1, 2, 3", 3) + "}" +
                                   R"(, "filename": "scan.001")");
    // The non-Group symbol "note" produces no scan, and "##comment" becomes an extra header line.
    const std::string text = session({{"note", "\"hello\""}, {"g", json}}, "##comment");
    const auto m = larix::parse(text);
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_EQ(m->scans.size(), 1u);
    const auto& scan = m->scans[0];
    EXPECT_EQ(scan.id, "g");
    // The label comes from the group's filename member.
    EXPECT_EQ(scan.label, "scan.001");
    EXPECT_EQ(scan.header, "##LARIX: 1.0\n##comment\n<:g:>\n" + json);
    EXPECT_EQ(scan.metadata, (TextMap{{"larix.symbol", "g"}}));
    EXPECT_EQ(names(scan), (std::vector<std::string>{"energy", "mu", "i0"}));
    EXPECT_EQ(scan.columns[0].units, "eV");
    EXPECT_EQ(scan.columns[1].units, std::nullopt);
    EXPECT_EQ(scan.columns[1].values, (std::vector<double>{0.1, 0.2, 0.3}));
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "stored Larix absorption");
    // The signal reads column 0 as energy in eV and column 1 directly as the signal.
    EXPECT_EQ(scan.signals[0].mapping, (SpectrumMapping{0, EnergyEv{}, SignalDirect{1}}));
    EXPECT_EQ(scan.warnings, (std::vector<std::string>{std::string(kArchivalNote), std::string(kAssumedEvNote)}));
    // Every array stays a dataset, in walk (key) order, with its symbol.
    std::vector<std::string> paths;
    for (const auto& d : m->datasets) {
        paths.push_back(d.path);
        EXPECT_EQ(d.attributes.at("larix.symbol"), "g");
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/g/chi", "/g/deeper/x", "/g/energy", "/g/grid", "/g/i0", "/g/mu",
                                               "/g/short"}));
}

// KeV and EV are recognised, and the column keeps the spelling as written, but "eV " with a
// trailing space is not. A non-string energy_units falls back to eV with the assumed note. The
// string "xanes" suppresses the signal, while a non-string datatype is ignored.
TEST(LarixGroups, UnitsAndDatatypeDecideTheSignal) {
    const struct {
        std::string_view extra;
        bool signal;
        EnergyConversion conversion;
        std::optional<std::string> units;
        std::string_view note;  // after the archival note; empty: none
    } cases[] = {
        {R"(, "energy_units": "KeV")", true, EnergyKev{}, "KeV", ""},
        {R"(, "energy_units": "EV")", true, EnergyEv{}, "EV", ""},
        {R"(, "energy_units": 5)", true, EnergyEv{}, "eV", kAssumedEvNote},
        {R"(, "energy_units": "eV ")", false, EnergyEv{}, std::nullopt, kUnknownUnitsNote},
        {R"(, "datatype": "XAS", "energy_units": "eV")", true, EnergyEv{}, "eV", ""},
        {R"(, "datatype": 1, "energy_units": "eV")", true, EnergyEv{}, "eV", ""},
        {R"(, "datatype": "xanes", "energy_units": "eV")", false, EnergyEv{}, std::nullopt, kNotAbsorptionNote},
    };
    for (const auto& c : cases) {
        const std::string json =
            group(R"("energy": )" + floats("1, 2", 2) + R"(, "mu": )" + floats("3, 4", 2) + std::string(c.extra));
        const auto m = larix::parse(session({{"g", json}}));
        ASSERT_TRUE(m) << m.error().message;
        const auto& scan = m->scans.at(0);
        EXPECT_EQ(names(scan), (std::vector<std::string>{"energy", "mu"})) << c.extra;
        EXPECT_EQ(scan.signals.size(), c.signal ? 1u : 0u) << c.extra;
        if (c.signal) {
            EXPECT_EQ(scan.signals[0].mapping.energy, c.conversion) << c.extra;
        }
        EXPECT_EQ(scan.columns[0].units, c.units) << c.extra;
        std::vector<std::string> warnings{std::string(kArchivalNote)};
        if (!c.note.empty()) warnings.emplace_back(c.note);
        EXPECT_EQ(scan.warnings, warnings) << c.extra;
    }
}

// "a" is the first vector and has one element, so only other one-element vectors such as "z" join
// it. The two-element energy and the boolean flag are left out, and with no mu there is no signal.
TEST(LarixGroups, WithoutAPairColumnsFollowTheFirstVector) {
    const std::string json = group(R"("a": )" + floats("1", 1) + R"(, "energy": )" + floats("1, 2", 2) +
                                   R"(, "flag": true, "z": )" + floats("9", 1));
    const auto m = larix::parse(session({{"g", json}}));
    ASSERT_TRUE(m) << m.error().message;
    const auto& scan = m->scans.at(0);
    EXPECT_EQ(names(scan), (std::vector<std::string>{"a", "z"}));
    EXPECT_TRUE(scan.signals.empty());
    EXPECT_EQ(scan.warnings, (std::vector<std::string>{std::string(kArchivalNote), std::string(kNotAbsorptionNote)}));

    // A group with no vectors gets no columns, and its label falls back to the symbol name.
    const auto empty = larix::parse(session({{"g", group(R"("x": 1)")}}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->scans.at(0).columns.empty());
    EXPECT_EQ(empty->scans.at(0).label, "g");
}

// Lengths 5 and 4, a complex mu and a two-dimensional energy each fail the whole parse; the
// message names the symbol unescaped.
TEST(LarixGroups, MismatchedPairFails) {
    const struct {
        std::string members;
    } cases[] = {
        {R"("energy": )" + floats("1, 2, 3, 4, 5", 5) + R"(, "mu": )" + floats("1, 2, 3, 4", 4)},
        {R"("energy": )" + floats("1, 2", 2) +
         R"(, "mu": {"__class__": "Array", "__dtype__": "complex128", "__shape__": [2], "value": [[1,2],[3,4]]})"},
        {R"("energy": {"__class__": "Array", "__dtype__": "float64", "__shape__": [2, 1], "value": [1, 2]}, "mu": )" +
         floats("1, 2", 2)},
    };
    for (const auto& c : cases) {
        const auto m = larix::parse(session({{"my g", group(c.members)}}));
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().message, "Larix mapping for my g: energy/mu require matching real one-dimensional arrays");
    }
}

// Names are escaped for ids and paths, '/' as "~1" and '~' as "~0", while labels and the
// larix.symbol attribute keep the raw name. An array inside a list takes its index as a path
// segment and in its quantity name.
TEST(LarixGroups, NamesAreEscapedInIdsAndPaths) {
    const auto m = larix::parse(session({
        {"a/b", group(R"("energy": )" + floats("1", 1))},
        {"a~b", R"({"k/1": {"list": [0, 1, )" + floats("2", 1) + "]}}"},
    }));
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->scans.at(0).id, "a~1b");
    EXPECT_EQ(m->scans.at(0).label, "a/b");
    ASSERT_EQ(m->datasets.size(), 2u);
    EXPECT_EQ(m->datasets[0].path, "/a~1b/energy");
    EXPECT_EQ(m->datasets[1].path, "/a~0b/k~11/list/2");
    EXPECT_EQ(m->datasets[1].attributes.at("quantity"), "Stored Larix array 2");
    EXPECT_EQ(m->datasets[1].attributes.at("larix.symbol"), "a~b");
}

// g1 is named by both "b" and "a" and is labelled "a", over its own filename member; the __class__
// entry is not treated as a display name.
TEST(LarixGroups, DisplayNamesComeFromTheIndex) {
    const auto m = larix::parse(session({
        {"g1", group(R"("filename": "file.dat")")},
        {"g2", group(R"("x": 1)")},
        {"_xasgroups", R"({"b": "g1", "a": "g1", "__class__": "dict", "c": "g2"})"},
    }));
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_EQ(m->scans.size(), 2u);
    EXPECT_EQ(m->scans[0].label, "a");
    EXPECT_EQ(m->scans[1].label, "c");

    const struct {
        std::string index;
        std::string_view message;
    } cases[] = {
        {"[1]", "Larix reference: _xasgroups is not a dictionary"},
        {R"({"a": 1})", "Larix reference: _xasgroups target must be a symbol name"},
        {R"({"a\tb": "nothing"})", "Larix reference: display name \"a\\tb\" points to missing Group \"nothing\""},
        {R"({"a": "plain"})", "Larix reference: display name \"a\" points to missing Group \"plain\""},
    };
    for (const auto& c : cases) {
        // Any index that is not a dictionary from names to Group symbols fails the parse. "plain"
        // exists but is a Dict, so it counts as missing, and the tab in a name is escaped in the
        // message.
        const auto bad = larix::parse(session({{"plain", R"({"__class__": "Dict"})"}, {"_xasgroups", c.index}}));
        ASSERT_FALSE(bad) << c.index;
        EXPECT_EQ(bad.error().message, c.message);
    }
}

// 2^53 + 1 in an int64 array has no exact double, so its numeric view rounds to 2^53 and a warning
// naming its path is raised. 2^53 itself converts exactly.
TEST(LarixGroups, RoundedIntegersWarnWithTheirPath) {
    const auto int64 = [](std::string_view v) {
        return R"({"__class__": "Array", "__dtype__": "int64", "__shape__": [1], "value": [)" + std::string(v) + "]}";
    };
    const auto m = larix::parse(session({{"s", R"({"big": )" + int64("9007199254740993") + R"(, "ok": )" +
                                                   int64("9007199254740992") + "}"}}));
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_EQ(m->warnings.size(), 2u);
    EXPECT_EQ(m->warnings[0],
              "Larix /s/big: integers outside exact f64 precision have rounded numeric views; exact dtype bytes remain "
              "in larix.bytes_base64.");
    EXPECT_EQ(m->datasets.at(0).values, std::vector<double>{9007199254740992.0});
}

// A b64ndarray holds its description as an escaped JSON string. Its payload is two big-endian
// 16-bit integers, read as 1 and -2, and the dataset takes the member's path.
TEST(LarixGroups, BinaryArraysInASession) {
    const auto m = larix::parse(session({{"s",
        R"({"v": {"__class__": "b64ndarray", "__value__": "{\"_type_\": \"b64ndarray\", \"dtype\": \">i2\", \"shape\": [2], \"value\": \"AAH//g==\"}"}})"}}));
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_EQ(m->datasets.size(), 1u);
    EXPECT_EQ(m->datasets[0].values, (std::vector<double>{1, -2}));
    EXPECT_EQ(m->datasets[0].path, "/s/v");
}

}  // namespace
