/*
 * Exercises the Athena project reader on both of its input forms: JSON projects keyed by
 * "_____order", and the statement-based text form whose groups end at "[record]". Each test parses
 * an inline text and checks the returned Measurement: scan ids, labels, headers, columns,
 * "athena."-prefixed metadata, the single stored-absorption signal, warnings and exact error
 * messages. The anonymous-namespace helpers build the inputs and unwrap results. read records a
 * failure but still returns a value, so a test's own ASSERT on the scan count is what stops it.
 * Several tests build inputs of many MiB to reach the 256 MiB copy budget and the 2^25 value and
 * list caps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measurement/athena/parse.h"
#include "measurement/entry/parse_measurement.h"
#include "measurement/json/write.h"

namespace {

using measurement::Measurement;
using measurement::MeasurementScan;
using measurement::ReadResult;

// Header the text form needs as its first line; without it the failure tables expect "missing
// 'Athena project file' header".
const std::string kHeader = "# Athena project file -- Demeter version 0.9.26\n";
// Expected first warning of every text-form scan when statements sit before the first group,
// alongside athena.project_extra.
const std::string kOpaqueNote =
    "Historical project statements and non-list journals are retained as opaque metadata; no embedded "
    "expressions are executed.";
// Expected warning, given instead of a signal, on a text-form scan whose args do not set is_xmu to
// 1 or that set is_pixel to 1.
const std::string kTextAxisNote = "Historical project axis requires explicit interpretation; pixel axes are not energy.";
// The JSON form's counterpart, expected under the same flag conditions as kTextAxisNote.
const std::string kJsonAxisNote =
    "Historical project axis is not declared mu(E); calibration or interpretation is required.";

// EXPECT rather than ASSERT lets this helper report the first 200 characters and the message
// without returning early. On failure an empty Measurement comes back, so callers that assert on
// scans.size() stop before touching scans[0].
Measurement read(const std::string& text) {
    auto result = measurement::athena::parse(text);
    EXPECT_TRUE(result) << text.substr(0, 200) << ": " << (result ? "" : result.error().message);
    return result ? std::move(result).value() : Measurement{};
}

// Success maps to "no error", so a case expected to fail shows that text in the EXPECT_EQ diff
// rather than calling error() on a value.
std::string error_of(const std::string& text) {
    auto result = measurement::athena::parse(text);
    return result ? std::string("no error") : result.error().message;
}

std::vector<std::string> names(const MeasurementScan& scan) {
    std::vector<std::string> out;
    for (const auto& column : scan.columns) out.push_back(column.name);
    return out;
}

// Yields one object member without braces, for joining with commas: group_json("g", "\"x\":[1]")
// gives "g":{"x":[1]}.
std::string group_json(const std::string& name, const std::string& members) {
    return "\"" + name + "\":{" + members + "}";
}

// order goes in as raw JSON, so tests can pass a string or a mixed array. With no groups only the
// order member remains: json_project("[]", "") is {"_____order":[]}.
std::string json_project(const std::string& order, const std::string& groups) {
    return "{\"_____order\":" + order + (groups.empty() ? "" : "," + groups) + "}";
}

// Every group gets three-point x and y. args is placed inside the @args parentheses as written,
// and rest lands just before the closing "[record]". So text_group("g", "") has an empty @args and
// yields no signal.
std::string text_group(const std::string& name, const std::string& args, const std::string& rest = "") {
    return "$old_group = '" + name + "';\n@args = (" + args + ");\n@x = (1,2,3);\n@y = (4,5,6);\n" + rest + "[record]\n";
}

}  // namespace

// ---- JSON form --------------------------------------------------------------

TEST(AthenaJson, ScanOfOneGroup) {
    // Leading whitespace and the extra "_____header1" member are accepted. A numeric string such
    // as "2.5" becomes a number, and null becomes NaN in a column.
    const Measurement m = read(
        "  \n{\"_____header1\":\"# Athena project file\",\"_____order\":[\"g\"],"
        "\"g\":{\"args\":{\"label\":\"Fe foil\",\"is_xmu\":1,\"b\":1.0,\"a\":[\"x\",null,-2]},"
        "\"x\":[1,\"2.5\",null],\"y\":[4,5,6],\"signal\":[7,8,9],\"i0\":[1,\"2\"],\"stddev\":[]}}");
    EXPECT_EQ(m.format, "athena");
    EXPECT_TRUE(m.metadata.empty() && m.warnings.empty() && m.datasets.empty());
    ASSERT_EQ(m.scans.size(), 1u);
    const MeasurementScan& scan = m.scans[0];
    EXPECT_EQ(scan.id, "g");
    EXPECT_EQ(scan.label, "Fe foil");
    // The header is args written back as compact JSON, with keys sorted (a, b, is_xmu, label) and
    // numbers as spelled, so 1.0 stays 1.0.
    EXPECT_EQ(scan.header, "{\"a\":[\"x\",null,-2],\"b\":1.0,\"is_xmu\":1,\"label\":\"Fe foil\"}");
    // x, y and signal all have three points and become columns in that order.
    EXPECT_EQ(names(scan), (std::vector<std::string>{"x", "y", "signal"}));
    EXPECT_EQ(scan.columns[0].values[0], 1.0);
    EXPECT_EQ(scan.columns[0].values[1], 2.5);
    EXPECT_TRUE(std::isnan(scan.columns[0].values[2]));
    EXPECT_FALSE(scan.columns[0].units);
    // i0 (two points) and stddev (none) do not match x's three points. Each stays as its JSON text
    // under an "athena." key instead of becoming a column.
    EXPECT_EQ(scan.metadata, (measurement::TextMap{{"athena.i0", "[1,\"2\"]"}, {"athena.stddev", "[]"}}));
    ASSERT_EQ(scan.signals.size(), 1u);
    EXPECT_EQ(scan.signals[0].name, "stored absorption");
    // Column 0 is taken as energy in eV, and column 1, y, is used directly as the signal.
    EXPECT_EQ(scan.signals[0].mapping,
              (measurement::SpectrumMapping{0, measurement::EnergyEv{}, measurement::SignalDirect{1}}));
    EXPECT_TRUE(scan.warnings.empty());
}

// Only the integer 1 or the string "1" for is_xmu gives a signal; is_pixel of 1 or "1" cancels it,
// while 0 does not. A label that is not a string, or args that is absent or not an object, falls
// back to the group name.
TEST(AthenaJson, FlagsLabelsAndHeaders) {
    struct Case {
        std::string args;
        bool mapped;
        std::string label;
    };
    const Case cases[] = {
        {"\"args\":{\"is_xmu\":\"1\"}", true, "g"},
        {"\"args\":{\"is_xmu\":1,\"is_pixel\":0,\"label\":5}", true, "g"},
        {"\"args\":{\"is_xmu\":1.0}", false, "g"},
        {"\"args\":{\"is_xmu\":\"1\",\"is_pixel\":1}", false, "g"},
        {"\"args\":{\"is_xmu\":\"1\",\"is_pixel\":\"1\",\"label\":\"L\"}", false, "L"},
        {"\"args\":{\"is_xmu\":true}", false, "g"},
        {"\"args\":\"is_xmu\"", false, "g"},
        {"", false, "g"},
    };
    for (const Case& c : cases) {
        // The comma goes in only when there is an args member, so the empty case yields a group
        // with x and y alone.
        const std::string members = c.args + (c.args.empty() ? "" : ",") + "\"x\":[1],\"y\":[2]";
        const Measurement m = read(json_project("[\"g\"]", group_json("g", members)));
        ASSERT_EQ(m.scans.size(), 1u) << c.args;
        const MeasurementScan& scan = m.scans[0];
        EXPECT_EQ(scan.signals.size(), c.mapped ? 1u : 0u) << c.args;
        EXPECT_EQ(scan.warnings, c.mapped ? std::vector<std::string>{} : std::vector<std::string>{kJsonAxisNote})
            << c.args;
        EXPECT_EQ(scan.label, c.label) << c.args;
    }
    // A group with no args gets the JSON literal null as its header.
    const Measurement bare = read(json_project("[\"g\"]", group_json("g", "\"x\":[1],\"y\":[2]")));
    EXPECT_EQ(bare.scans[0].header, "null");
    const Measurement text_args = read(json_project("[\"g\"]", group_json("g", "\"args\":\"a\\u00e9\",\"x\":[],\"y\":[]")));
    EXPECT_EQ(text_args.scans[0].header, "\"a\xC3\xA9\"");
}

// The first "_____order" names h, which has no group, yet no missing-group error follows because
// only the later ["g"] is used. Of the two g groups and the two args objects, the second of each
// counts, so label "b" in the first args is dropped along with it.
TEST(AthenaJson, RepeatedKeyTakesTheLaterMember) {
    // At every level: the group, its arrays, its args, the order itself.
    const Measurement m = read(
        "{\"_____order\":[\"h\"],\"g\":{\"x\":[0],\"y\":[0]},"
        "\"g\":{\"args\":{\"label\":\"a\",\"label\":\"b\"},\"args\":{\"label\":\"c\",\"is_xmu\":1},"
        "\"x\":[1],\"y\":[2,2,2,2],\"x\":[3,\"-0\",-0,null]},\"_____order\":[\"g\"]}");
    ASSERT_EQ(m.scans.size(), 1u);
    EXPECT_EQ(m.scans[0].label, "c");
    EXPECT_EQ(m.scans[0].header, R"({"is_xmu":1,"label":"c"})");
    const std::vector<double>& x = m.scans[0].columns[0].values;
    // x comes from the second x member; its four values match y's four points, so the length check
    // passes.
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_TRUE(std::signbit(x[1]));   // the text "-0" is the float -0.0
    EXPECT_FALSE(std::signbit(x[2]));  // the bare -0 is the integer zero
    EXPECT_TRUE(std::isnan(x[3]));
}

TEST(AthenaJson, ProjectsThatOnlyTheGenericReaderTakesGiveTheSameScans) {
    // An integer past 64 bits anywhere sends the whole text to the generic
    // reader; the scans must not tell which way it went.
    const std::string groups =
        group_json("g", "\"args\":{\"label\":\"Fe\",\"is_xmu\":\"1\",\"e\":[1e-06,-0]},"
                        "\"x\":[7012.0,\"7014.5\",-0,null],\"y\":[\"-0.53\",1,2,3],\"i0\":[9,8],"
                        "\"signal\":[\"4\",5,6,7]") +
        "," + group_json("h", "\"x\":[1],\"y\":[2],\"x\":[3]");
    // g named twice in the order gives three scans, the third a copy of the first. h keeps its
    // later x [3], matching y's one point.
    const std::string order = "[\"g\",\"h\",\"g\"]";
    const Measurement fast = read(json_project(order, groups));
    // 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit integer. This extra
    // top-level member is the only difference between the two inputs.
    const Measurement generic = read(json_project(order, groups + ",\"big\":18446744073709551616"));
    // document_json serialises the whole measurement, so the equality covers ids, columns,
    // metadata text, signals and warnings at once.
    EXPECT_EQ(measurement::json::document_json(fast), measurement::json::document_json(generic));
    ASSERT_EQ(fast.scans.size(), 3u);
    // i0 has two points against x's four, so the generic path must also keep it as the raw text
    // "[9,8]".
    EXPECT_EQ(fast.scans[0].metadata.at("athena.i0"), "[9,8]");
}

// An empty order array means no groups, while an order that is not an array, or no order at all,
// means not a project. A non-string in the order is an invalid order. Each x, y or optional array
// must be an array whose members are numbers, unpadded numeric strings or null; errors name the
// group and array. An ordered name without a group reports missing x/y, and the trailing comma
// fails with line and column.
TEST(AthenaJson, Failures) {
    const std::pair<std::string, std::string> cases[] = {
        {json_project("[]", ""), "Athena project contains no groups"},
        {json_project("\"g\"", ""), "JSON is not an Athena project: missing _____order"},
        {"{\"g\":{}}", "JSON is not an Athena project: missing _____order"},
        {"{}", "JSON is not an Athena project: missing _____order"},
        {json_project("[\"g\",5]", group_json("g", "\"x\":[1],\"y\":[2]")), "Athena: invalid group order"},
        {json_project("[\"g\"]", group_json("g", "\"x\":5,\"y\":[2]")), "Athena: expected numeric array"},
        {json_project("[\"g\"]", group_json("g", "\"x\":null,\"y\":[2]")), "Athena: expected numeric array"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[\" 2\"],\"y\":[2]")), "Athena group g, x: invalid numeric value"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[true],\"y\":[2]")), "Athena group g, x: invalid numeric value"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[1],\"y\":[[2]]")), "Athena group g, y: invalid numeric value"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[1],\"y\":[2],\"i0\":[\"a\",1]")),
         "Athena group g, i0: invalid numeric value"},
        {json_project("[\"g\"]", group_json("g", "\"y\":[2],\"i0\":[1]")), "Athena group g: missing x/y arrays"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[1]")), "Athena group g: missing x/y arrays"},
        {json_project("[\"h\"]", group_json("g", "\"x\":[1],\"y\":[2]")), "Athena group h: missing x/y arrays"},
        {json_project("[\"g\"]", group_json("g", "\"x\":[1,2],\"y\":[2]")), "Athena group g: x/y lengths differ"},
        {"{\"_____order\":[\"g\"],}", "Athena JSON: expected a string key at line 1 column 21"},
    };
    // Streaming the text names the failing case in the report.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

// A group named again in the order is copied into another scan with the same id, columns and
// signal.
TEST(AthenaJson, GroupNamedAgainIsCopiedWithinTheBudget) {
    const std::string group = group_json("g", "\"args\":{\"is_xmu\":1},\"x\":[1,2],\"y\":[3,4]");
    const Measurement m = read(json_project("[\"g\",\"g\",\"g\"]", group));
    ASSERT_EQ(m.scans.size(), 3u);
    EXPECT_EQ(m.scans[2].id, "g");
    EXPECT_EQ(m.scans[1].columns[1].values, m.scans[0].columns[1].values);
    EXPECT_EQ(m.scans[2].signals.size(), 1u);

    // 2^20 points per array: each repeat copies 16 MiB of values.
    std::string zeros = "[0";
    for (std::size_t i = 1; i < (std::size_t{1} << 20); ++i) zeros += ",0";
    zeros += "]";
    std::string order = "[\"g\"";
    for (int i = 0; i < 20; ++i) order += ",\"g\"";
    order += "]";
    EXPECT_EQ(error_of(json_project(order, group_json("g", "\"x\":" + zeros + ",\"y\":" + zeros))),
              "Athena: repeated project text exceeds the 256 MiB limit");
}

TEST(AthenaJson, ValueCap) {
    // 2^25 values are read; one more fails before anything is converted.
    // Many short arrays keep the tree built up to the cap compact.
    auto document = [](std::size_t values) {
        // Root object, order array and name, group object, its x and y.
        std::size_t left = values - 6;
        std::string text = "{\"_____order\":[\"g\"],\"g\":{\"y\":[],\"x\":[]},\"pad\":[";
        --left;  // "pad" itself
        bool first = true;
        while (left > 0) {
            // Each pass spends one value on the inner array and chunk-1 on zeros, so left falls by
            // exactly chunk and ends at zero.
            const std::size_t chunk = std::min<std::size_t>(left, 1024);
            text += first ? "[" : ",[";
            first = false;
            --left;
            const std::size_t zeros = chunk - 1;
            // When chunk is 1 no zeros are written and the inner array is [].
            for (std::size_t i = 0; i < zeros; ++i) text += i == 0 ? "0" : ",0";
            left -= zeros;
            text += "]";
        }
        return text + "]}";
    };
    constexpr std::size_t kCap = std::size_t{1} << 25;
    // 33554432 is kCap, 2^25; the message spells the limit out.
    EXPECT_EQ(error_of(document(kCap + 1)), "Athena JSON: the project exceeds the 33554432-value limit");
    // At exactly the cap the text parses. pad is not in the order, so only g becomes a scan, with
    // empty x and y.
    EXPECT_EQ(read(document(kCap)).scans.size(), 1u);
}

// ---- text form --------------------------------------------------------------

TEST(AthenaText, ScansOfAProject) {
    // One group with a list journal, a nested list in args, quoted y values, nan and inf in
    // signal, a short stddev and extra statements. It is followed by a second group with only
    // $old_group, and the text ends with "1;". Neither scan gets the opaque note.
    const Measurement m = read(kHeader +
                               "@journal = ('first', 'second \\x{e9}');\n"
                               "$old_group = 'fe';\n"
                               "@args = ('label','Fe foil','is_xmu','1','titles',['a','b']);\n"
                               "@x = (1,2,3);\n@y = ('4','5','6');\n"
                               "@i0 = (7,8,9);\n@signal = (1, nan, inf);\n@stddev = (1,2);\n"
                               "$extra = 1;\n%hash = ('k' => 'v');\n"
                               "[record]\n"
                               "$old_group = 'bare';\n"
                               "1;\n");
    EXPECT_EQ(m.format, "athena");
    ASSERT_EQ(m.scans.size(), 2u);
    const MeasurementScan& fe = m.scans[0];
    EXPECT_EQ(fe.id, "fe");
    EXPECT_EQ(fe.label, "Fe foil");
    // Unlike the JSON form, the header lists args as "key: value" lines in source order, with
    // values as written, quotes and nested list included.
    EXPECT_EQ(fe.header, "label: 'Fe foil'\nis_xmu: '1'\ntitles: ['a','b']");
    EXPECT_EQ(names(fe), (std::vector<std::string>{"x", "y", "i0", "signal"}));
    // Quoted numbers in @y are read as numbers.
    EXPECT_EQ(fe.columns[1].values, (std::vector<double>{4, 5, 6}));
    EXPECT_TRUE(std::isinf(fe.columns[3].values[2]));
    // stddev's two points against x's three make it metadata, written as JSON floats. $extra and
    // %hash inside the group are kept verbatim, joined by a newline, as athena.extra. The list
    // journal becomes a JSON array with \x{e9} decoded to UTF-8.
    EXPECT_EQ(fe.metadata, (measurement::TextMap{{"athena.stddev", "[1.0,2.0]"},
                                                 {"athena.extra", "$extra = 1;\n%hash = ('k' => 'v');"},
                                                 {"athena.journal", "[\"first\",\"second \xC3\xA9\"]"},
                                                 {"athena.project_extra", ""}}));
    ASSERT_EQ(fe.signals.size(), 1u);
    EXPECT_EQ(fe.signals[0].mapping,
              (measurement::SpectrumMapping{0, measurement::EnergyEv{}, measurement::SignalDirect{1}}));
    EXPECT_TRUE(fe.warnings.empty());

    // A group without @args, @x or @y: empty columns, empty label, the note.
    const MeasurementScan& bare = m.scans[1];
    EXPECT_EQ(bare.label, "");
    EXPECT_EQ(bare.header, "");
    EXPECT_EQ(names(bare), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(bare.columns[0].values.empty());
    EXPECT_EQ(bare.warnings, std::vector<std::string>{kTextAxisNote});
    // The journal belongs to the project, so the bare scan gets the same text.
    EXPECT_EQ(bare.metadata.at("athena.journal"), fe.metadata.at("athena.journal"));
}

// is_xmu counts only as the integer 1 or the string '1'; 1.0, a padded ' 1' and a list do not. A
// later 'is_xmu',0 does not undo an earlier 1, and 'is_pixel',1 cancels the mapping.
TEST(AthenaText, Flags) {
    const std::pair<std::string, bool> cases[] = {
        {"'is_xmu','1'", true},
        {"'is_xmu',1", true},
        {"'is_xmu',1,'is_xmu',0", true},
        {"'is_xmu','1','is_pixel',0", true},
        {"'is_xmu','1','is_pixel',1", false},
        {"'is_xmu',1.0", false},
        {"'is_xmu',' 1'", false},
        {"'is_xmu',['1']", false},
        {"'label','x'", false},
    };
    for (const auto& [args, mapped] : cases) {
        const Measurement m = read(kHeader + text_group("g", args));
        EXPECT_EQ(m.scans[0].signals.size(), mapped ? 1u : 0u) << args;
        EXPECT_EQ(m.scans[0].warnings, mapped ? std::vector<std::string>{} : std::vector<std::string>{kTextAxisNote})
            << args;
    }
}

TEST(AthenaText, ProjectStatementsReachEveryScanWithTheNote) {
    const Measurement m =
        read(kHeader + "$journal = 'notes';\n$top = 2;\n" + text_group("a", "'is_xmu',1") + text_group("b", ""));
    ASSERT_EQ(m.scans.size(), 2u);
    for (const MeasurementScan& scan : m.scans) {
        EXPECT_EQ(scan.metadata.at("athena.journal"), "[]");
        EXPECT_EQ(scan.metadata.at("athena.project_extra"), "$journal = 'notes';\n$top = 2;");
        EXPECT_EQ(scan.warnings.front(), kOpaqueNote);
    }
    // Scan a is mapped, so it has the note alone; b, with empty args, gets the axis note after it.
    EXPECT_EQ(m.scans[0].warnings.size(), 1u);
    EXPECT_EQ(m.scans[1].warnings, (std::vector<std::string>{kOpaqueNote, kTextAxisNote}));
}

TEST(AthenaText, OptionalArrayOfOtherLengthIsKeptAsMetadata) {
    // signal has four points and i0 none against x's three, so both become metadata; nan and -inf
    // are written as JSON null.
    const Measurement m = read(kHeader + text_group("g", "", "@signal = (1, nan, -inf, 0.5);\n@i0 = ();\n"));
    EXPECT_EQ(names(m.scans[0]), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(m.scans[0].metadata.at("athena.signal"), "[1.0,null,null,0.5]");
    EXPECT_EQ(m.scans[0].metadata.at("athena.i0"), "[]");
}

TEST(AthenaText, Failures) {
    const std::pair<std::string, std::string> cases[] = {
        {kHeader + "$old_group = 'g';\n@x = (1);\n", "Athena group g: x/y lengths differ"},
        {kHeader + "$foo = 1;\n", "Athena project contains no groups"},
        {kHeader, "Athena project contains no groups"},
        {kHeader + "$old_group = 'g';\n@x = (1,\n", "Athena: Athena project parse error at line 3: unterminated statement"},
        {"# Athena project\n", "Athena: not an Athena project file: missing 'Athena project file' header"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(AthenaText, BlankFirstLineIsRoutedHereAndRefused) {
    const std::string text = "\n" + kHeader + text_group("g", "'is_xmu',1");
    // parse_measurement still hands this text to the Athena reader despite the blank first line,
    // and that reader's header check then refuses it.
    auto result = measurement::parse_measurement(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Athena: not an Athena project file: missing 'Athena project file' header");
}

TEST(AthenaText, CopiesOfProjectTextAreBudgeted) {
    // A 1 MiB journal copied into each of 300 scans would be 300 MiB.
    const std::string journal = "@journal = ('" + std::string(std::size_t{1} << 20, 'j') + "');\n";
    std::string groups;
    // Each $old_group line alone makes a group, and each group's scan carries the 1 MiB journal.
    // So 300 groups pass 256 MiB, while 200 stay within it.
    for (int i = 0; i < 300; ++i) groups += "$old_group = 'g" + std::to_string(i) + "';\n";
    EXPECT_EQ(error_of(kHeader + journal + groups), "Athena: repeated project text exceeds the 256 MiB limit");
    std::string fewer;
    for (int i = 0; i < 200; ++i) fewer += "$old_group = 'g" + std::to_string(i) + "';\n";
    EXPECT_EQ(read(kHeader + journal + fewer).scans.size(), 200u);
}

TEST(AthenaText, KeptListMembersAreCapped) {
    // Journals of 2^20 members, 32 of them: the project has built 2^25 list
    // members, the most it may; one more fails. Each journal replaces the
    // last, so the test itself stays small.
    std::string journal = "@journal = (0";
    for (std::size_t i = 1; i < (std::size_t{1} << 20); ++i) journal += ",0";
    journal += ");\n";
    std::string text = kHeader;
    for (int i = 0; i < 32; ++i) text += journal;
    // Numeric lists are read into numbers and not counted: the @x line passes.
    text += "$old_group = 'g';\n@x = (1);\n@args = ('a', 1);\n";
    EXPECT_EQ(error_of(text), "Athena: Athena project parse error at line 36: lists exceed 33554432 values");
}
