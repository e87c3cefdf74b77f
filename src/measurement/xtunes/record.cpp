/*
 * Reads one record line by line through a RecordReader that holds the record's state: its paths,
 * the current parameter section, the embedded functions still owed, the tags seen and the
 * absorption table. Each line is classed as blank, path, tag, section or key=value parameter. A
 * tag line hands the shared cursor to read_counted_table, which consumes the heading and the rows,
 * and the table becomes a dataset at once. finish checks the record as a whole and appends its
 * scan. The file-wide bookkeeping counter is charged per table and per record, and record turns
 * any failure into the numbered message.
 */
#include "measurement/xtunes/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"
#include "measurement/xtunes/counted_table.h"
#include "measurement/xtunes/failure.h"
#include "measurement/xtunes/lines.h"
#include "measurement/xtunes/scan.h"
#include "measurement/xtunes/tags.h"

namespace measurement::xtunes {

namespace {

constexpr std::string_view kRecordPathPrefix = "#XTSP FilePath=";
constexpr std::string_view kSourcePathPrefix = "DataFileName=";
constexpr std::string_view kImportTag = "CF ImportFile";

using Step = base::Result<void, RecordFailure>;

base::Unexpected<RecordFailure> failure(std::size_t line, std::string message) {
    return base::unexpected(RecordFailure{line, std::move(message)});
}

// Reading state of one record, fed its lines in order.
class RecordReader {
public:
    RecordReader(std::string_view text, std::size_t first_line, std::size_t index, Measurement& out,
                 std::size_t& bookkeeping)
        : lines_(text), total_lines_(count_lines(text)), first_line_(first_line), out_(out), bookkeeping_(bookkeeping) {
        contents_.id = "record_" + std::to_string(index + 1);
        contents_.text = text;
    }

    Step read() {
        while (!lines_.done()) {
            const std::string_view line = lines_.next();
            // The number is taken before this line is counted. Because consumed_ also grows by
            // each table's lines, numbers stay right after a table: with first_line_ 10 and 4
            // lines consumed, this line is 14.
            const std::size_t number = first_line_ + consumed_;
            ++consumed_;
            if (auto step = line_step(line, number); !step) return step;
        }
        return finish();
    }

private:
    Step line_step(std::string_view line, std::size_t number) {
        if (is_blank(line)) return {};
        const std::string_view start = util::trim_start(line);
        if (start.starts_with(kRecordPathPrefix)) {
            contents_.record_path = start.substr(kRecordPathPrefix.size());
            return {};
        }
        if (start.starts_with(kSourcePathPrefix)) {
            // A second DataFileName fails instead of replacing the first.
            if (contents_.source_path) return failure(number, "duplicate DataFileName");
            contents_.source_path = start.substr(kSourcePathPrefix.size());
            return {};
        }
        // Only the first field, the count and the rest are split off. The tag is compared after
        // trimming and stripping leading '#', so "#Func1" and "Func1" name the same function.
        const TagLine fields = split_tag_line(line);
        const std::string_view tag = tag_of(fields.first);
        if (tag == kImportTag) return import_step(fields, number);
        const auto function = function_number(tag);
        // Func and Plot tags are tested before the '#' section test, so "#BG Plot" starts a table,
        // not a section.
        if (function || is_plot_tag(tag)) return table_step(tag, fields, function, number);
        // While functions are still owed, a section line or a parameter line here fails.
        if (pending_functions_ > 0) return failure(number, "missing counted function record");
        if (start.starts_with('#')) {
            // The whole untrimmed line becomes the section of the parameters that follow it.
            section_ = line;
            return {};
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return failure(number, "unexpected content outside a counted table");
        // Key and value are split at the first '=' and kept untrimmed: "a=b=c" gives key "a" and
        // value "b=c".
        contents_.parameters.push_back({section_, line.substr(0, equals), line.substr(equals + 1)});
        return {};
    }

    // "CF ImportFile" announces how many embedded functions follow.
    Step import_step(const TagLine& fields, std::size_t number) {
        // A new import fails while the previous import still owes functions.
        if (pending_functions_ > 0) return failure(number, "missing embedded function");
        const auto count = fields.count ? util::parse_unsigned(*fields.count) : std::nullopt;
        // Each function needs lines of its own, so a count beyond the record's
        // lines cannot be right; nothing is sized by it.
        if (!count || *count > total_lines_) return failure(number, "invalid function count");
        // Numbering restarts at 1, so each import's functions must come as Func1, Func2, and so
        // on.
        pending_functions_ = *count;
        next_function_ = 1;
        return {};
    }

    Step table_step(std::string_view tag, const TagLine& fields, std::optional<std::uint64_t> function,
                    std::size_t number) {
        // Tags are compared exactly, so a repeated tag fails even across imports: a second
        // import's Func1 repeats the first import's Func1.
        if (seen_tags_.contains(tag)) return failure(number, "duplicate counted table");
        if (function) {
            // After an import with count 2, Func1 then Func2 are accepted. Func2 first, or any
            // Func tag with nothing pending, fails.
            if (pending_functions_ == 0 || *function != next_function_) {
                return failure(number, "unexpected embedded function ordinal");
            }
            --pending_functions_;
            ++next_function_;
        } else if (pending_functions_ > 0) {
            return failure(number, "missing embedded function");
        }
        seen_tags_.insert(tag);

        const std::string_view count = fields.count.value_or(std::string_view());
        // consumed_ already counts the tag line, so this is what follows it: with 20 lines and 5
        // consumed, 15 remain for the heading and the rows.
        auto table = read_counted_table(count, number, lines_, total_lines_ - consumed_);
        if (!table) return base::unexpected(std::move(table).error());
        // The cursor has moved past the heading and the rows inside read_counted_table, and
        // consumed_ catches up by the same count.
        consumed_ += 1 + table->rows;
        // The charge is taken after the table is read but before its dataset is built and stored.
        if (!charge(tag, *table)) return failure(number, "archived tables exceed the 256 MiB bookkeeping limit");
        out_.datasets.push_back(table_dataset(contents_.id, tag, *table,
                                                  function ? std::optional(fields.after_count) : std::nullopt));

        if (is_absorption_tag(tag)) {
            // BG Plot and QD Plot share one slot, so a record may hold only one of them.
            if (absorption_) return failure(number, "multiple absorption tables in one record");
            const auto& headings = table->headings;
            // The first two headings must be exactly E and Mu, because record_scan renames columns
            // 0 and 1 to energy and mu.
            if (headings.size() < 2 || headings[0] != "E" || headings[1] != "Mu") {
                return failure(table->heading_line, "expected E and Mu absorption headings");
            }
            // The move is done only after table_dataset has copied the values out.
            absorption_ = std::move(*table);
        }
        return {};
    }

    // Charges one kept table's bookkeeping (not its numbers, which are
    // bounded by the text) before it is built.
    bool charge(std::string_view tag, const CountedTable& table) {
        // A fixed charge per table, plus the id, the tag, each heading with a separator, and a
        // further 64.
        constexpr std::size_t kPerTable = sizeof(MeasurementDataset) + 4 * 96;  // record plus attribute nodes
        std::size_t cost = kPerTable + contents_.id.size() + tag.size() + 64;
        for (const auto& heading : table.headings) cost += heading.size() + 1;
        // Comparing against the room left under the cap cannot overflow. bookkeeping_ only grows
        // by costs that fit, so it stays at or below the cap.
        if (cost > kBookkeepingLimit - bookkeeping_) return false;
        bookkeeping_ += cost;
        return true;
    }

    Step finish() {
        if (pending_functions_ > 0) return failure(first_line_ + total_lines_, "truncated embedded function list");
        if (!contents_.source_path) return failure(first_line_, "missing DataFileName");
        if (seen_tags_.empty()) return failure(first_line_, "no counted tables");
        // Each kept record also pays a fixed charge, checked the same way as the tables.
        constexpr std::size_t kPerRecord = sizeof(MeasurementScan) + 8 * 96;  // scan plus metadata nodes
        if (kPerRecord > kBookkeepingLimit - bookkeeping_) {
            return failure(first_line_, "archived tables exceed the 256 MiB bookkeeping limit");
        }
        bookkeeping_ += kPerRecord;
        // The scan reads the absorption table through a pointer into the reader, so record_scan
        // must run here, while the reader is alive.
        contents_.absorption = absorption_ ? &*absorption_ : nullptr;
        out_.scans.push_back(record_scan(contents_));
        return {};
    }

    LineCursor lines_;
    const std::size_t total_lines_;
    const std::size_t first_line_;
    std::size_t consumed_ = 0;
    Measurement& out_;
    std::size_t& bookkeeping_;

    RecordContents contents_;
    std::string_view section_;  // the first section, before any "#" line, is empty
    // The embedded functions the last import still owes.
    std::uint64_t pending_functions_ = 0;
    std::uint64_t next_function_ = 1;
    std::unordered_set<std::string_view> seen_tags_;  // views into the record's text
    std::optional<CountedTable> absorption_;
};

}  // namespace

ReadResult<void> record(std::string_view lines, std::size_t first_line, std::size_t index, Measurement& out,
                        std::size_t& bookkeeping) {
    // The reader borrows out and bookkeeping. Datasets appended before a failure remain in out.
    RecordReader reader(lines, first_line, index, out, bookkeeping);
    auto step = reader.read();
    if (step) return {};
    return fail("XTUNES record_" + std::to_string(index + 1) + ", line " + std::to_string(step.error().line) +
                ": " + step.error().message);
}

}  // namespace measurement::xtunes
