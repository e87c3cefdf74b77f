/*
 * Tests the Athena project reader against its grammar: the header test, when statement text counts
 * as complete, incremental scanning, error texts with line numbers, how statements map to groups
 * and their fields, the journal, value display, quoted escapes, the nesting limit, and a
 * million-line statement. Helpers prefix bodies with a header, turn read or list-parse failures
 * into their error texts, and build nested list texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measurement/athena/lexer.h"
#include "measurement/athena/project.h"
#include "measurement/athena/statement.h"

namespace {

using measurement::athena::AthenaProject;
using measurement::athena::AthenaValue;
using measurement::athena::display;
using measurement::athena::List;
using measurement::athena::Quoted;
using measurement::athena::statement_complete;
using measurement::athena::StatementScan;
using measurement::athena::Word;

const std::string kHeader = "# Athena project file -- Athena version 0.8.061\n";

// A failed read is recorded as a test failure, and an empty project is returned so later checks
// run on empty data instead of stopping.
AthenaProject project(const std::string& body) {
    auto read = AthenaProject::from_text(kHeader + body);
    EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error().to_string());
    return read ? std::move(read).value() : AthenaProject{};
}

// Success maps to the text "no error", so EXPECT_EQ against an expected error prints what went
// wrong.
std::string error_of(const std::string& text) {
    auto read = AthenaProject::from_text(text);
    return read ? std::string("no error") : read.error().to_string();
}

std::string body_error(const std::string& body) { return error_of(kHeader + body); }

// The members of a list as their displays.
std::vector<std::string> shown(const std::string& list) {
    std::size_t kept = 0;
    auto parsed = measurement::athena::parse_list(list, 1, kept);
    EXPECT_TRUE(parsed) << list << ": " << (parsed ? "" : parsed.error().to_string());
    std::vector<std::string> out;
    if (parsed) {
        for (const AthenaValue& item : parsed->items) out.push_back(display(item));
    }
    return out;
}

std::string list_error(const std::string& list) {
    std::size_t kept = 0;
    auto parsed = measurement::athena::parse_list(list, 7, kept);
    return parsed ? std::string("no error") : parsed.error().to_string();
}

// "(" open… inner close… ")": `levels` nested pairs inside a list's parentheses.
std::string nested(std::size_t levels, char open, const std::string& inner, char close) {
    // Example: nested(2, '[', "1", ']') gives "([[1]])".
    std::string text(1, '(');
    text.append(levels, open);
    text += inner;
    text.append(levels, close);
    text += ')';
    return text;
}

std::string nested_lists(std::size_t levels) { return nested(levels, '[', "1", ']'); }

// The quoted '}' checks that a brace inside a string closes no level: one level gives "({'}'})".
std::string nested_braces(std::size_t levels) { return nested(levels, '{', "'}'", '}'); }

}  // namespace

// The phrase must be on the first line. "Athena project" alone, a blank first line or empty text
// all fail, while the phrase anywhere in a first-line comment passes, with CRLF line ends
// accepted.
TEST(AthenaGrammar, HeaderPhraseOnTheFirstLine) {
    EXPECT_EQ(error_of("# Athena project\n$old_group = 'a';\n"),
              "not an Athena project file: missing 'Athena project file' header");
    EXPECT_EQ(error_of("\n# Athena project file -- Demeter\n"),
              "not an Athena project file: missing 'Athena project file' header");
    EXPECT_EQ(error_of(""), "not an Athena project file: missing 'Athena project file' header");
    auto read = AthenaProject::from_text("## made by Athena project file -- here\r\n$old_group = 'a';\r\n");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->groups.size(), 1u);
    EXPECT_EQ(read->groups[0].old_group, "a");
}

TEST(AthenaGrammar, StatementCompleteness) {
    // Complete means a semicolon outside any quote followed only by white space. A quote, comment
    // or other character after it makes the text incomplete, an escaped quote does not close a
    // string, and inside double quotes a single quote is plain.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"   ", false},
        {";", true},
        {"$a = 1;", true},
        {"$a = 1;  \t\n", true},
        {"$a = 1;\xE3\x80\x80", true},  // ideographic space is white space
        {"$a = 'x;y'", false},
        {"$a = 'x;y';", true},
        {"$a = 'it\\'s';", true},
        {"$a = 'it\\'s;", false},
        {"$a = \"a';\"", false},
        {"$a = \"a';\";", true},
        {"$a = 1; 'x'", false},
        {"$a = 1; # note", false},
        {"$a = (1,\n2", false},
        {"$a = '\\\\';", true},
        {"$a = 1;\xC3\xA9", false},
    };
    for (const auto& [text, complete] : cases) EXPECT_EQ(statement_complete(text), complete) << text;
}

TEST(AthenaGrammar, AppendedTextIsScannedWithTheSameResult) {
    // Fed line by line, the scan answers as a scan of the whole text does.
    const std::vector<std::string> lines = {"@x = ('a\\", "';", "', 'b;", "  \";'", "\"", ");", "", "'\\\\';", "x"};
    for (std::size_t first = 0; first < lines.size(); ++first) {
        StatementScan scan;
        std::string whole = lines[first];
        scan.feed(lines[first]);
        for (std::size_t i = first + 1; i < lines.size(); ++i) {
            whole += '\n';
            whole += lines[i];
            scan.feed("\n");
            scan.feed(lines[i]);
            EXPECT_EQ(scan.complete(), statement_complete(whole)) << whole;
        }
    }
}

TEST(AthenaGrammar, ErrorsNameTheFirstLineOfTheStatement) {
    // The statement starts on line 10 (the header is line 1, the group line 9).
    const std::string before = std::string(7, '\n');
    EXPECT_EQ(body_error(before + "$old_group = 'g';\n@x = (1,2,\n3, 'q');\n"),
              "Athena project parse error at line 10: non-numeric value in @x: 'q'");
    EXPECT_EQ(body_error(before + "$old_group = 'g';\n@x = (1,2,\n3)\n"),
              "Athena project parse error at line 10: unterminated statement");
    EXPECT_EQ(body_error("\n[record]\n"), "Athena project parse error at line 3: [record] without $old_group");
    EXPECT_EQ(body_error("print;\n"), "Athena project parse error at line 2: unrecognised statement: print;");
}

TEST(AthenaGrammar, StatementFailures) {
    const std::pair<std::string, std::string> cases[] = {
        {"@args = ('a',1);", "@args outside of a group"},
        {"@y = (1);", "@y outside of a group"},
        {"$old_group = ;", "expected a value"},
        {"$old_group = ('a');", "$old_group must be a string"},
        {"$old_group = 'g';\n@args = ('a');", "@args has an odd number of items"},
        {"$old_group = 'g';\n@args = ([1],2);", "@args key must be a string"},
        {"$old_group = 'g';\n@x = (undef);", "non-numeric value in @x: undef"},
        {"$old_group = 'g';\n@i0 = (1, ' 2', [3]);", "non-numeric value in @i0: [3]"},
        {"$old_group = 'g';\n@signal = (undef, 1);", "non-numeric value in @signal: undef"},
        {"$old_group = 'g';\n@x = (1, 2));", "unexpected character ')'"},
        {"$old_group = 'g';\n@x = (1, (2);", "missing ')'"},
        {"$old_group = 'g';\n@x = ([1, 2);", "missing ']'"},
        {"$old_group = 'g';\n@x = 1, 2;", "expected a parenthesised list"},
        {"$old_group = 'g';\n@x = (a, 1, (2);", "missing ')'"},  // syntax before numbers
        {"$old_group = 'g';\n@args = ('a', {'b' => 1);", "unterminated metadata hash"},
    };
    for (const auto& [body, message] : cases) {
        const std::string error = body_error(body + "\n");
        const std::size_t line = body.find('\n') == std::string::npos ? 2 : 3;
        EXPECT_EQ(error, "Athena project parse error at line " + std::to_string(line) + ": " + message) << body;
    }
    // The escaped quote before ')' leaves the string open, so it is still unterminated.
    EXPECT_EQ(list_error("('abc)"), "Athena project parse error at line 7: unterminated string");
    EXPECT_EQ(list_error("('abc\\')"), "Athena project parse error at line 7: unterminated string");
}

TEST(AthenaGrammar, GroupsAndTheirFields) {
    // Statements before the first $old_group go to extra. Numbers may be quoted or use exponents,
    // nan reads as NaN, and [record] may carry a comment. Group names may be single-quoted,
    // double-quoted or bare words.
    const AthenaProject p = project(
        "$foo = 3;\n"
        "$old_group = 'fe';\n"
        "@args = ('label','Fe foil','is_xmu',1,'label','later');\n"
        "@x = (7000, '7001.5',\n 7002);\n"
        "@y = ();\n"
        "@i0 = ('1.5', 2e3, nan);\n"
        "@signal = (undef);\n"
        "$bar = {'a' => 1};\n"
        "[record]   # a comment after it\n"
        "$old_group = \"bare\";\n"
        "$old_group = other;\n"
        "@args = ('label', ['a']);\n"
        "1;\n");
    ASSERT_EQ(p.groups.size(), 3u);
    EXPECT_EQ(p.extra, std::vector<std::string>{"$foo = 3;"});
    const auto& fe = p.groups[0];
    EXPECT_EQ(fe.old_group, "fe");
    // The first label wins, and the later duplicate still stays in args as a third pair.
    EXPECT_EQ(fe.label, "Fe foil");
    ASSERT_EQ(fe.args.size(), 3u);
    EXPECT_EQ(fe.args[1].first, "is_xmu");
    EXPECT_EQ(display(fe.args[1].second), "1");
    EXPECT_EQ(fe.x, (std::vector<double>{7000, 7001.5, 7002}));
    EXPECT_TRUE(fe.y.empty());
    ASSERT_TRUE(fe.i0);
    ASSERT_EQ(fe.i0->size(), 3u);
    EXPECT_EQ((*fe.i0)[0], 1.5);
    EXPECT_EQ((*fe.i0)[1], 2000.0);
    EXPECT_TRUE(std::isnan((*fe.i0)[2]));
    // An all-undef @signal is not read as data; the statement is kept verbatim in the group's
    // statements instead.
    EXPECT_FALSE(fe.signal);
    EXPECT_FALSE(fe.stddev);
    EXPECT_EQ(fe.statements, (std::vector<std::string>{"@signal = (undef);", "$bar = {'a' => 1};"}));
    EXPECT_EQ(p.groups[1].old_group, "bare");
    EXPECT_EQ(p.groups[1].label, "");  // no @args
    EXPECT_EQ(p.groups[2].old_group, "other");
    // A label that is not a plain string falls back to the group name.
    EXPECT_EQ(p.groups[2].label, "other");  // a list label falls back to the name
}

TEST(AthenaGrammar, Journal) {
    // A scalar $journal is an ordinary extra statement; only the @journal list fills the journal.
    AthenaProject p = project("$journal = 'free text';\n");
    EXPECT_TRUE(p.journal.empty());
    EXPECT_EQ(p.extra, std::vector<std::string>{"$journal = 'free text';"});
    p = project("$old_group = 'g';\n@journal = ('a', ['b','c'], w);\n");
    // Members are kept as their displays (a bracket list as written, a bare word as is), and the
    // statement is not kept in the group.
    EXPECT_EQ(p.journal, (std::vector<std::string>{"a", "['b','c']", "w"}));
    EXPECT_TRUE(p.extra.empty());
    EXPECT_TRUE(p.groups[0].statements.empty());
}

TEST(AthenaGrammar, ValuesAndTheirDisplay) {
    // Empty entries between commas are dropped, white space splits bare words, double-quoted
    // strings display in single quotes, and parentheses display as brackets without spaces.
    EXPECT_EQ(shown("( 'a' ,, \"b\"\t,c d,[],( 1 ,[2]) )"),
              (std::vector<std::string>{"'a'", "'b'", "c", "d", "[]", "[1,[2]]"}));
    // Displays re-escape quote and backslash; an escaped double quote becomes plain inside single
    // quotes.
    EXPECT_EQ(shown("('it\\'s', 'back\\\\slash', \"q\\\"\")"),
              (std::vector<std::string>{"'it\\'s'", "'back\\\\slash'", "'q\"'"}));
    // A hash displays verbatim, and braces inside its quotes do not close it.
    EXPECT_EQ(shown("({'a' => '}', b => {c}}, 1)"), (std::vector<std::string>{"{'a' => '}', b => {c}}", "1"}));
    EXPECT_EQ(shown("(x\xE3\x80\x80y)"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(shown("( ,, )").empty());
}

TEST(AthenaGrammar, QuotedEscapes) {
    // \x{hex} decodes to UTF-8 for code points up to 10FFFF other than surrogates, with a leading
    // + or zeros allowed. A surrogate, a larger or overflowing value, empty or bad digits, missing
    // braces or an unclosed brace all stay literal, as do unknown escapes such as \q.
    const std::pair<std::string, std::string> cases[] = {
        {"'\\x{41}\\x{D800}\\q'", "A\\x{D800}\\q"},
        {"'\\x{+42}\\x{e9}'", "B\xC3\xA9"},
        {"'\\x{1F600}'", "\xF0\x9F\x98\x80"},
        {"'\\x{10FFFF}'", "\xF4\x8F\xBF\xBF"},
        {"'\\x{110000}'", "\\x{110000}"},
        {"'\\x{100000041}'", "\\x{100000041}"},
        {"'\\x{FFFFFFFFFFFFFFFF41}'", "\\x{FFFFFFFFFFFFFFFF41}"},
        {"'\\x{0000000000041}'", "A"},
        {"'\\x{}'", "\\x{}"},
        {"'\\x{4g}'", "\\x{4g}"},
        {"'\\x41'", "\\x41"},
        {"'\\x{41'", "\\x{41"},
        {"\"\\'\"", "\\'"},
    };
    for (const auto& [list, text] : cases) {
        std::size_t kept = 0;
        auto parsed = measurement::athena::parse_list("(" + list + ")", 1, kept);
        ASSERT_TRUE(parsed) << list;
        ASSERT_EQ(parsed->items.size(), 1u) << list;
        ASSERT_TRUE(std::holds_alternative<Quoted>(parsed->items[0].data)) << list;
        EXPECT_EQ(*parsed->items[0].text(), text) << list;
    }
}

TEST(AthenaGrammar, NestingLimit) {
    // Up to 64 levels parse; the 65th is an error.
    EXPECT_EQ(shown(nested_lists(64)).size(), 1u);
    EXPECT_EQ(list_error(nested_lists(65)), "Athena project parse error at line 7: metadata nesting exceeds 64 levels");
    EXPECT_EQ(shown(nested_braces(64)).size(), 1u);
    EXPECT_EQ(list_error(nested_braces(65)), "Athena project parse error at line 7: metadata nesting exceeds 64 levels");
    // Lists and braces count together.
    EXPECT_EQ(shown(nested(32, '[', nested(32, '{', "", '}').substr(1, 64), ']')).size(), 1u);
    EXPECT_EQ(list_error(nested(32, '[', nested(33, '{', "", '}').substr(1, 66), ']')),
              "Athena project parse error at line 7: metadata nesting exceeds 64 levels");
    // Far past the limit, nothing recurses further.
    EXPECT_EQ(list_error(nested_lists(100000)), "Athena project parse error at line 7: metadata nesting exceeds 64 levels");
}

TEST(AthenaGrammar, MillionLinePendingStatements) {
    // Each appended line is scanned once; a rescan of the whole statement
    // per line would not finish.
    constexpr std::size_t kLines = 1000000;
    // A million "1," lines followed by ")" must parse; the trailing comma is accepted.
    std::string list = kHeader + "$old_group = 'g';\n@x = (\n";
    for (std::size_t i = 0; i < kLines; ++i) list += "1,\n";
    list += ");\n";
    auto read = AthenaProject::from_text(list);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->groups[0].x.size(), kLines);

    std::string quote = kHeader + "\n$note = 'it never ends;\n";
    for (std::size_t i = 0; i < kLines; ++i) quote += "x;\n";
    EXPECT_EQ(error_of(quote), "Athena project parse error at line 3: unterminated statement");
}
