/*
 * Tests the text-table pieces. RowTable collects parsed rows, stores them by column, caps the
 * width at kMaxColumns, and marks itself ragged when a later row's width differs. from_rows turns
 * a RowTable and column names into a MeasurementScan. LineCursor walks the lines of a plain text
 * or of a SplitText head and tail, skipping runs of empty lines on request. A tail whose lines end
 * in carriage returns must read exactly as its line-feed form, in the cursor, in append_joined and
 * in Marks. A RawBytes passed to the cursor records whether such a tail held a line feed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "measurement/text/lines.h"
#include "measurement/text/marks.h"
#include "measurement/text/raw_bytes.h"
#include "measurement/text/rows.h"

using namespace measurement;

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void.
text::RowTable table(const std::vector<std::vector<double>>& rows) {
    text::RowTable t;
    for (const auto& row : rows) {
        auto added = t.add_row(row);
        EXPECT_TRUE(added.has_value());
    }
    return t;
}

std::vector<double> values(const MeasurementScan& scan, std::size_t c) { return scan.columns[c].values; }

TEST(FromRows, ColumnsTakeTheirPositionOfEveryRow) {
    // The id also becomes the label. Column names pair with positions, units stay unset, and
    // metadata, signals and warnings start empty.
    auto scan = text::from_rows("scan_1", "h\n", table({{1, 2}, {3, 4}, {5, 6}}), {"a", "b"});
    ASSERT_TRUE(scan.has_value()) << scan.error().message;
    EXPECT_EQ(scan->id, "scan_1");
    EXPECT_EQ(scan->label, "scan_1");
    EXPECT_EQ(scan->header, "h\n");
    ASSERT_EQ(scan->columns.size(), 2u);
    EXPECT_EQ(scan->columns[0].name, "a");
    EXPECT_EQ(scan->columns[1].name, "b");
    EXPECT_FALSE(scan->columns[0].units.has_value());
    EXPECT_EQ(values(*scan, 0), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(values(*scan, 1), (std::vector<double>{2, 4, 6}));
    EXPECT_TRUE(scan->metadata.empty());
    EXPECT_TRUE(scan->signals.empty());
    EXPECT_TRUE(scan->warnings.empty());
}

// An empty table with names still gives one empty column per name, and a repeated name is kept as
// it is.
TEST(FromRows, NoRowsGiveEmptyColumnsAndDuplicateNamesStay) {
    auto scan = text::from_rows("x", "", text::RowTable{}, {"a", "a", "b"});
    ASSERT_TRUE(scan.has_value());
    ASSERT_EQ(scan->columns.size(), 3u);
    EXPECT_EQ(scan->columns[1].name, "a");
    for (const auto& column : scan->columns) EXPECT_TRUE(column.values.empty());
}

struct WidthCase {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;
};

class FromRowsWidth : public ::testing::TestWithParam<WidthCase> {};

// Any mismatch between the names and a row's width, or between rows, gives the same error. A table
// with no names and no rows fails too.
TEST_P(FromRowsWidth, FailsWithInconsistentWidth) {
    text::RowTable t;
    for (const auto& row : GetParam().rows) ASSERT_TRUE(t.add_row(row).has_value());
    auto scan = text::from_rows("x", "", std::move(t), GetParam().names);
    ASSERT_FALSE(scan.has_value());
    EXPECT_EQ(scan.error().message, "Inconsistent numeric table width");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromRowsWidth,
    ::testing::Values(WidthCase{"ShortLaterRow", {{1, 2}, {3}}, {"a", "b"}},
                      WidthCase{"LongerLaterRow", {{1, 2}, {3, 4, 5}}, {"a", "b"}},
                      WidthCase{"RaggedThenBack", {{1, 2}, {3}, {4, 5}}, {"a", "b"}},
                      WidthCase{"NoNamesNoRows", {}, {}},
                      WidthCase{"NoNames", {{1}}, {}},
                      WidthCase{"FewerNames", {{1, 2}}, {"a"}},
                      WidthCase{"MoreNames", {{1, 2}}, {"a", "b", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowTable, RowsAreStoredByColumnInOrder) {
    auto t = table({{1, 2, 3}, {4, 5, 6}});
    t.reserve_rows(1000);  // an upper bound only: nothing changes but room
    EXPECT_EQ(t.width(), 3u);
    EXPECT_EQ(t.row_count(), 2u);
    EXPECT_FALSE(t.ragged());
    // at takes the row first: row 1, column 0 holds 4.
    EXPECT_EQ(t.at(1, 0), 4.0);
    // take_columns hands back one vector per column, each holding that column's values from every
    // row in row order.
    EXPECT_EQ(t.take_columns(), (std::vector<std::vector<double>>{{1, 4}, {2, 5}, {3, 6}}));
}

TEST(RowTable, FirstRowWiderThanTheCapFails) {
    const std::vector<double> at_cap(text::kMaxColumns, 0.0);
    text::RowTable fits;
    EXPECT_TRUE(fits.add_row(at_cap).has_value());
    // A first row of exactly kMaxColumns values fits, and that width is 65536.
    EXPECT_EQ(fits.width(), 65536u);

    const std::vector<double> over(text::kMaxColumns + 1, 0.0);
    text::RowTable t;
    auto added = t.add_row(over);
    // A first row past the cap is refused outright and leaves the table with no rows and no
    // columns.
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message, "Numeric table exceeds the 65536-column limit");
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_TRUE(t.take_columns().empty());
}

TEST(RowTable, LaterWideRowMakesTheTableRaggedWithoutStoringIt) {
    text::RowTable t;
    ASSERT_TRUE(t.add_row(std::vector<double>{1, 2}).has_value());
    // Unlike the first row, a later row past the cap is accepted, but it only marks the table
    // ragged.
    ASSERT_TRUE(t.add_row(std::vector<double>(text::kMaxColumns + 1, 0.0)).has_value());
    EXPECT_TRUE(t.ragged());
    EXPECT_TRUE(t.take_columns().empty());  // a ragged table keeps no values
}

}  // namespace

namespace {

// Calls skip_empty_lines before every next and adds up the lines it skipped, returning the
// non-empty lines in order.
std::vector<std::string_view> cursor_lines(std::string_view text, std::size_t& empty_skipped) {
    measurement::text::LineCursor cursor(text);
    std::vector<std::string_view> lines;
    std::string_view line;
    empty_skipped = 0;
    while (true) {
        empty_skipped += cursor.skip_empty_lines();
        if (!cursor.next(line)) break;
        lines.push_back(line);
        // The position after a line never passes the end of the text, even for a last line without
        // a line feed.
        EXPECT_LE(cursor.position(), text.size());
    }
    return lines;
}

TEST(LineCursor, CutsAsTheLineRulesSayAndSkipsRunsOfEmptyLines) {
    std::size_t skipped = 0;
    EXPECT_TRUE(cursor_lines("", skipped).empty());
    EXPECT_EQ(cursor_lines("a\r\nb", skipped), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(skipped, 0u);
    // The last line has no line feed: nothing is read past it.
    EXPECT_EQ(cursor_lines(std::string(20, '\n') + "x\n\n\ny", skipped), (std::vector<std::string_view>{"x", "y"}));
    // 22 = the 20 leading empty lines plus the 2 between "x" and "y".
    EXPECT_EQ(skipped, 22u);
    // The final line feed only ends the empty line after "x", so one line is skipped and nothing
    // more is read.
    EXPECT_EQ(cursor_lines("x\n\n", skipped), (std::vector<std::string_view>{"x"}));
    EXPECT_EQ(skipped, 1u);
}

// A split text whose tail ends its lines in carriage returns reads as the
// same text with line feeds: the same lines at the same positions, the same
// runs of empty lines, the same joined text and the same marks, wherever the
// head ends.
TEST(LineCursor, ATailOfCarriageReturnsReadsAsItsLineFeedForm) {
    const std::string texts[] = {
        "a b\n1 2\n\n\n\n\n\n\n\n\n\n3 4\n",
        "#F f\n#S 1 first\n1 2\n%d\n  %d  \n#S 2 second\n" + std::string(19, '\n') + "5 6",
        "x\n\n",
    };
    for (const std::string& lf : texts) {
        std::string cr = lf;
        for (char& c : cr) c = c == '\n' ? '\r' : c;
        for (std::size_t cut = 0; cut <= lf.size(); ++cut) {
            if (cut > 0 && lf[cut - 1] != '\n') continue;  // a head is whole lines
            const text::SplitText feeds(std::string_view(lf).substr(0, cut), std::string_view(lf).substr(cut));
            // Both texts share the same head. Only the tail is converted, and '\r' is passed as
            // the tail's line end.
            const text::SplitText returns(feeds.head, std::string_view(cr).substr(cut), '\r');
            // The comparison is repeated from every start offset, checking skipped counts,
            // positions and lines step by step.
            for (std::size_t from = 0; from <= lf.size(); ++from) {
                text::LineCursor a(feeds, from), b(returns, from);
                std::string_view la, lb;
                while (true) {
                    ASSERT_EQ(a.skip_empty_lines(), b.skip_empty_lines()) << lf << cut << " " << from;
                    ASSERT_EQ(a.position(), b.position());
                    const bool more = a.next(la);
                    ASSERT_EQ(more, b.next(lb));
                    if (!more) break;
                    ASSERT_EQ(la, lb);
                }
            }
            std::string joined_feeds, joined_returns;
            // Joined texts must be equal, so the joined form uses the same line ends whichever
            // ending the tail used.
            text::append_joined(joined_feeds, feeds);
            text::append_joined(joined_returns, returns);
            EXPECT_EQ(joined_feeds, joined_returns);
            // Headings, the first heading and the fio data mark found in both texts must be the
            // same.
            text::Marks marks_feeds, marks_returns;
            marks_feeds.lines(feeds);
            marks_returns.lines(returns);
            EXPECT_EQ(marks_feeds.headings, marks_returns.headings);
            EXPECT_EQ(marks_feeds.first_heading, marks_returns.first_heading);
            EXPECT_EQ(marks_feeds.fio_data_mark, marks_returns.fio_data_mark);
        }
    }
}

// Read with its bytes checked, such a tail is unclean once it holds a line
// feed, and clean with carriage returns alone.
TEST(LineCursor, ACheckedTailOfCarriageReturnsRefusesALineFeed) {
    for (const auto& [tail, unclean] : {std::pair<std::string_view, bool>{"1 2\r3 4\r", false},
                                        {"1 2\r3 4\n5 6\r", true},
                                        {"1 2\r\n3 4\r", true}}) {
        text::RawBytes raw;
        // Passing a RawBytes makes the cursor record whether the carriage-return tail held a line
        // feed.
        text::LineCursor cursor(text::SplitText("# h\n", tail, '\r'), 0, &raw);
        std::string_view line;
        // The loop only drains the cursor, so every byte of the tail is seen before unclean is
        // checked.
        while (cursor.next(line)) {
        }
        EXPECT_EQ(raw.unclean, unclean) << tail;
    }
}

}  // namespace
