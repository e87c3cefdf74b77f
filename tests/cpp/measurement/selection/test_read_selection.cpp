/*
 * Tests read_selection, which parses JSON text into a SpectrumSelection holding an energy column,
 * an optional energy conversion and a signal choice. It accepts an object form with named keys and
 * a positional array form. Column selectors may be non-negative integers or strings. The failure
 * suites compare each message exactly, line and column included, so they record which fault is
 * reported first and where the position points.
 */
#include <gtest/gtest.h>

#include <string>

#include "measurement/selection/selection.h"

using namespace measurement;

namespace {

// The signal's or the energy's value starts at column 29 in both.
std::string with_signal(const std::string& signal) { return "{\"energy_column\":0,\"signal\":" + signal + "}"; }
// Pairs the given energy conversion with a fixed direct signal on column 1.
std::string with_energy(const std::string& energy) {
    return "{\"energy_column\":0,\"energy\":" + energy + ",\"signal\":{\"kind\":\"direct\",\"column\":1}}";
}

// A failed read is recorded with the input and its message, but a default selection is still
// returned so the caller's own checks can run.
SpectrumSelection read_ok(const std::string& text) {
    auto result = read_selection(text);
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().message);
    return result ? *result : SpectrumSelection{};
}

}  // namespace

// Surrounding whitespace and the trailing newline are ignored, string selectors stay strings, and
// with no energy key the conversion is left empty.
TEST(ReadSelection, ObjectForm) {
    const SpectrumSelection s = read_ok(
        " {\"energy_column\":\"energy\",\"signal\":{\"kind\":\"transmission\",\"incident\":\"i0\","
        "\"transmitted\":\"it\"}}\n");
    EXPECT_EQ(std::get<std::string>(s.energy_column), "energy");
    EXPECT_FALSE(s.energy.has_value());
    const auto& t = std::get<TransmissionSelection>(s.signal);
    EXPECT_EQ(std::get<std::string>(t.incident), "i0");
    EXPECT_EQ(std::get<std::string>(t.transmitted), "it");

    const SpectrumSelection k =
        read_ok("{\"energy_column\":0,\"energy\":{\"kind\":\"kev\"},\"signal\":{\"kind\":\"direct\",\"column\":3}}");
    EXPECT_EQ(std::get<std::size_t>(k.energy_column), 0u);
    EXPECT_TRUE(std::holds_alternative<EnergyKev>(*k.energy));
    EXPECT_EQ(std::get<std::size_t>(std::get<DirectSelection>(k.signal).column), 3u);
}

// Keys may come in any order, null energy means no conversion, and a quoted "3" stays a name
// rather than an index.
TEST(ReadSelection, KeysInAnyOrderNullEnergyAndDigitNames) {
    const SpectrumSelection s =
        read_ok("{\"signal\":{\"column\":1,\"kind\":\"direct\"},\"energy\":null,\"energy_column\":\"3\"}");
    EXPECT_EQ(std::get<std::string>(s.energy_column), "3");
    EXPECT_FALSE(s.energy.has_value());
    EXPECT_EQ(std::get<std::size_t>(std::get<DirectSelection>(s.signal).column), 1u);
}

// Unit conversions ignore extra object keys and extra array elements. Struct variants do not:
// FieldOfAnotherVariant rejects a field that belongs to another variant.
TEST(ReadSelection, UnitEnergiesIgnoreFurtherKeysAndElements) {
    EXPECT_TRUE(std::holds_alternative<EnergyEv>(*read_ok(with_energy("{\"kind\":\"ev\",\"offset_ev\":5}")).energy));
    EXPECT_TRUE(std::holds_alternative<EnergyKev>(*read_ok(with_energy("[\"kev\",1,{}]")).energy));
}

// The array form is [energy_column, energy, signal]. A variant in array form is its tag followed
// by its fields in order, and ratio detectors may mix indices and names.
TEST(ReadSelection, ArrayForms) {
    const SpectrumSelection s = read_ok("[0, [\"offset_ev\", 8979], [\"ratio\", [1, \"b\"], 2]]");
    EXPECT_EQ(std::get<EnergyOffsetEv>(*s.energy).offset_ev, 8979.0);
    const auto& r = std::get<RatioSelection>(s.signal);
    ASSERT_EQ(r.detectors.size(), 2u);
    EXPECT_EQ(std::get<std::size_t>(r.detectors[0]), 1u);
    EXPECT_EQ(std::get<std::string>(r.detectors[1]), "b");
    EXPECT_EQ(std::get<std::size_t>(r.incident), 2u);

    const SpectrumSelection b = read_ok(
        with_energy("{\"degrees_per_unit\":1,\"kind\":\"bragg\",\"d_spacing\":3.1356}"));
    EXPECT_EQ(std::get<EnergyBragg>(*b.energy).d_spacing, 3.1356);
    EXPECT_EQ(std::get<EnergyBragg>(*b.energy).degrees_per_unit, 1.0);

    // An empty detector list is accepted at this stage.
    const SpectrumSelection e = read_ok(with_signal("{\"kind\":\"ratio\",\"detectors\":[],\"incident\":1}"));
    EXPECT_TRUE(std::get<RatioSelection>(e.signal).detectors.empty());
}

// Each case pairs an input with the single message its first fault should produce.
struct SelectionFault {
    const char* name;
    std::string text;
    std::string message;
};

class ReadSelectionFault : public ::testing::TestWithParam<SelectionFault> {};

// Columns count from 1 and mark the last character read when the fault is found. In Trailing the
// value ends at column 57, so the space is 58 and the stray x is 59.
TEST_P(ReadSelectionFault, MessageAndPosition) {
    auto result = read_selection(GetParam().text);
    ASSERT_FALSE(result.has_value()) << GetParam().text;
    // Wrong-typed values are named by kind: null, boolean, integer, floating point (3.0 keeps its
    // decimal point), string shown with its escapes, sequence and map. Each is placed at the
    // value's last character, for example the null ending at column 64.
    EXPECT_EQ(result.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Selection, ReadSelectionFault,
    ::testing::Values(
        SelectionFault{"Empty", "", "unexpected end of input, expected a value at line 1 column 0"},
        SelectionFault{"UnknownKey", "{\"energy_column\":0,\"signal\":{\"kind\":\"direct\",\"column\":1},\"extra\":1}",
                       "unknown field `extra`, expected one of `energy_column`, `energy`, `signal` at line 1 column 64"},
        SelectionFault{"RepeatedKey", "{\"energy_column\":0,\"energy_column\":1}",
                       "duplicate field `energy_column` at line 1 column 34"},
        SelectionFault{"MissingSignal", "{\"energy_column\":0}", "missing field `signal` at line 1 column 19"},
        SelectionFault{"MissingEnergyColumn", "{\"signal\":{\"kind\":\"direct\",\"column\":1}\n}",
                       "missing field `energy_column` at line 2 column 1"},
        SelectionFault{"FloatIndex", "{\"energy_column\":3.0}",
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 20"},
        SelectionFault{"NegativeIndex", "{\"energy_column\":-1}",
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 19"},
        // "-0" is read as the negative float zero here: still no index.
        SelectionFault{"NegativeZeroIndex", "{\"energy_column\":-0}",
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 19"},
        SelectionFault{"MapAsColumn", "{\"energy_column\":{\"a\":1}}",
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 24"},
        SelectionFault{"Integer", "5", "invalid type: integer `5`, expected struct SpectrumSelection at line 1 column 1"},
        SelectionFault{"String", " \"x\"", "invalid type: string \"x\", expected struct SpectrumSelection at line 1 column 4"},
        SelectionFault{"ShortArray", "[0, null]", "invalid length 2, expected struct SpectrumSelection with 3 elements at line 1 column 9"},
        SelectionFault{"LongArray", "[0,null,[\"direct\",1],4]",
                       "invalid length 4, expected struct SpectrumSelection with 3 elements at line 1 column 23"},
        SelectionFault{"Trailing", with_signal("{\"kind\":\"direct\",\"column\":1}") + " x",
                       "unexpected characters after the value at line 1 column 59"},
        SelectionFault{"FaultBeforeCutOff", "{\"energy_column\":true, ",
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 21"},
        SelectionFault{"CutOffBeforeFault", "{\"energy_column\" true}", "expected `:` at line 1 column 18"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags are case-sensitive. An unknown field is placed at its own key even when the tag comes
// later: in UnknownTransmissionField "x" ends at column 32, yet the expected fields are those of
// transmission. In array form the length counts fields after the tag and is placed at the closing
// bracket, so ["direct"] is length 0 at column 38.
INSTANTIATE_TEST_SUITE_P(
    Signal, ReadSelectionFault,
    ::testing::Values(
        SelectionFault{"UnknownVariant", with_signal("{\"kind\":\"Direct\",\"column\":1}"),
                       "unknown variant `Direct`, expected one of `direct`, `transmission`, `ratio` at line 1 column 44"},
        SelectionFault{"TagNotString", with_signal("{\"kind\":5}"),
                       "invalid type: integer `5`, expected variant identifier at line 1 column 37"},
        SelectionFault{"MissingTag", with_signal("{\"column\":1}"), "missing field `kind` at line 1 column 40"},
        SelectionFault{"RepeatedTag", with_signal("{\"kind\":\"direct\",\"kind\":\"direct\",\"column\":1}"),
                       "duplicate field `kind` at line 1 column 51"},
        SelectionFault{"UnknownDirectField", with_signal("{\"kind\":\"direct\",\"col\":1}"),
                       "unknown field `col`, expected `column` at line 1 column 50"},
        SelectionFault{"UnknownTransmissionField", with_signal("{\"x\":1,\"kind\":\"transmission\"}"),
                       "unknown field `x`, expected `incident` or `transmitted` at line 1 column 32"},
        SelectionFault{"UnknownRatioField", with_signal("{\"kind\":\"ratio\",\"column\":1}"),
                       "unknown field `column`, expected `detectors` or `incident` at line 1 column 52"},
        SelectionFault{"RepeatedField", with_signal("{\"kind\":\"direct\",\"column\":1,\"column\":2}"),
                       "duplicate field `column` at line 1 column 64"},
        SelectionFault{"MissingTransmitted", with_signal("{\"kind\":\"transmission\",\"incident\":0}"),
                       "missing field `transmitted` at line 1 column 64"},
        SelectionFault{"MissingDetectors", with_signal("{\"kind\":\"ratio\",\"incident\":0}"),
                       "missing field `detectors` at line 1 column 57"},
        SelectionFault{"DetectorsNotArray", with_signal("{\"kind\":\"ratio\",\"detectors\":5,\"incident\":0}"),
                       "invalid type: integer `5`, expected a sequence at line 1 column 57"},
        SelectionFault{"BadDetector", with_signal("{\"kind\":\"ratio\",\"detectors\":[1,-2],\"incident\":0}"),
                       "data did not match any variant of untagged enum ColumnSelector at line 1 column 61"},
        SelectionFault{"Null", with_signal("null"),
                       "invalid type: null, expected internally tagged enum SignalSelection at line 1 column 32"},
        SelectionFault{"EmptyArray", with_signal("[ ]"),
                       "invalid length 0, expected internally tagged enum SignalSelection at line 1 column 31"},
        SelectionFault{"DirectShort", with_signal("[\"direct\"]"),
                       "invalid length 0, expected struct variant SignalSelection::Direct with 1 element at line 1 column 38"},
        SelectionFault{"DirectLong", with_signal("[\"direct\",1,2]"),
                       "invalid length 2, expected struct variant SignalSelection::Direct with 1 element at line 1 column 42"},
        SelectionFault{"TransmissionShort", with_signal("[\"transmission\",1]"),
                       "invalid length 1, expected struct variant SignalSelection::Transmission with 2 elements at line 1 column 46"},
        SelectionFault{"RatioShort", with_signal("[\"ratio\",[1]]"),
                       "invalid length 1, expected struct variant SignalSelection::Ratio with 2 elements at line 1 column 41"}),
    [](const auto& info) { return std::string(info.param.name); });

// Struct variants reject fields of other variants and report a missing field at the closing brace.
// A bare string is refused for energy even when it names a unit variant. In array form Bragg needs
// exactly two fields after its tag, so both one and three fail.
INSTANTIATE_TEST_SUITE_P(
    Energy, ReadSelectionFault,
    ::testing::Values(
        SelectionFault{"FieldOfAnotherVariant", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":5,\"d_spacing\":1}"),
                       "unknown field `d_spacing`, expected `offset_ev` at line 1 column 73"},
        SelectionFault{"UnknownBraggField", with_energy("{\"kind\":\"bragg\",\"d_spacing\":1,\"x\":2}"),
                       "unknown field `x`, expected `d_spacing` or `degrees_per_unit` at line 1 column 61"},
        SelectionFault{"MissingOffset", with_energy("{\"kind\":\"offset_ev\"}"), "missing field `offset_ev` at line 1 column 48"},
        SelectionFault{"MissingDegrees", with_energy("{\"d_spacing\":1,\"kind\":\"bragg\"}"),
                       "missing field `degrees_per_unit` at line 1 column 58"},
        SelectionFault{"UnknownVariant", with_energy("{\"kind\":\"KeV\"}"),
                       "unknown variant `KeV`, expected one of `ev`, `kev`, `offset_ev`, `bragg` at line 1 column 41"},
        SelectionFault{"String", with_energy("\"kev\""),
                       "invalid type: string \"kev\", expected internally tagged enum EnergyConversion at line 1 column 33"},
        SelectionFault{"EmptyArray", with_energy("[]"),
                       "invalid length 0, expected internally tagged enum EnergyConversion at line 1 column 30"},
        SelectionFault{"OffsetShort", with_energy("[\"offset_ev\"]"),
                       "invalid length 0, expected struct variant EnergyConversion::OffsetEv with 1 element at line 1 column 41"},
        SelectionFault{"BraggShort", with_energy("[\"bragg\",1]"),
                       "invalid length 1, expected struct variant EnergyConversion::Bragg with 2 elements at line 1 column 39"},
        SelectionFault{"BraggLong", with_energy("[\"bragg\",1,2,3]"),
                       "invalid length 3, expected struct variant EnergyConversion::Bragg with 2 elements at line 1 column 43"}),
    [](const auto& info) { return std::string(info.param.name); });

// How each kind of JSON value shows when it has the wrong type.
INSTANTIATE_TEST_SUITE_P(
    InvalidType, ReadSelectionFault,
    ::testing::Values(
        SelectionFault{"Null", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":null}"),
                       "invalid type: null, expected f64 at line 1 column 64"},
        SelectionFault{"True", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":true}"),
                       "invalid type: boolean `true`, expected f64 at line 1 column 64"},
        SelectionFault{"False", with_signal("{\"kind\":false}"),
                       "invalid type: boolean `false`, expected variant identifier at line 1 column 41"},
        SelectionFault{"Negative", with_signal("{\"kind\":-5}"),
                       "invalid type: integer `-5`, expected variant identifier at line 1 column 38"},
        SelectionFault{"Fraction", with_signal("{\"kind\":1.5}"),
                       "invalid type: floating point `1.5`, expected variant identifier at line 1 column 39"},
        SelectionFault{"IntegralFloat", with_signal("{\"kind\":3.0}"),
                       "invalid type: floating point `3.0`, expected variant identifier at line 1 column 39"},
        SelectionFault{"StringQuoted", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":\"a\\\"b\\tc\"}"),
                       "invalid type: string \"a\\\"b\\tc\", expected f64 at line 1 column 69"},
        SelectionFault{"Sequence", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":[1, 2]}"),
                       "invalid type: sequence, expected f64 at line 1 column 66"},
        SelectionFault{"Map", with_energy("{\"kind\":\"offset_ev\",\"offset_ev\":{}}"),
                       "invalid type: map, expected f64 at line 1 column 62"}),
    [](const auto& info) { return std::string(info.param.name); });
