/*
 * Turns a record's counted tables into datasets and its collected contents into a scan. Each
 * table's values are copied into a dataset at "/{id}/{tag}" with tab-joined headings and a
 * quantity note. The scan takes its label from the last path component and its header from the
 * record text. Its parameters become a JSON array, and the absorption table, if any, is copied
 * column by column, with a signal candidate added when it has rows.
 */
#include "measurement/xtunes/scan.h"

#include "measurement/json/write.h"
#include "measurement/signals/signals.h"
#include "measurement/xtunes/tags.h"

namespace measurement::xtunes {

namespace {

constexpr std::string_view kOrigin = "Saved XTUNES output; no velmora processing performed.";
constexpr std::string_view kArchiveNote =
    "Saved XTUNES settings and tables are archived separately. They do not initialize velmora processing or "
    "require the original Windows paths.";
constexpr std::string_view kNoPointsNote =
    "This record has no absorption points. Saved chi or Fourier tables remain available as archived datasets.";
constexpr std::string_view kCandidateName = "Stored absorption";

// The text after the last "/" or "\".
std::string_view last_component(std::string_view path) {
    // Both separators are accepted: "dir\sub/file.dat" gives "file.dat". A path ending in a
    // separator gives an empty label.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

MeasurementDataset table_dataset(const std::string& record_id, std::string_view tag, const CountedTable& table,
                                 std::optional<std::string_view> source_path) {
    MeasurementDataset dataset;
    dataset.path = "/" + record_id + "/" + std::string(tag);
    dataset.shape = {table.rows, table.headings.size()};
    // The values are copied, so the caller may move or drop the table afterwards.
    dataset.values = table.values;
    std::string columns;
    for (std::size_t i = 0; i < table.headings.size(); ++i) {
        // Headings are joined with tabs: E and Mu give "E\tMu".
        if (i > 0) columns += '\t';
        columns += table.headings[i];
    }
    dataset.attributes["columns"] = std::move(columns);
    dataset.attributes["quantity"] = std::string(quantity_of(tag));
    dataset.attributes["origin"] = std::string(kOrigin);
    if (source_path) dataset.attributes["source_path"] = *source_path;
    return dataset;
}

std::string ordered_parameters(const std::vector<Parameter>& parameters) {
    std::string out = "[";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        // Each parameter is written as a three-string array in section, key, value order.
        for (std::size_t j = 0; j < 3; ++j) {
            if (j > 0) out += ',';
            json::write_string(out, parameters[i][j]);
        }
        out += ']';
    }
    out += ']';
    return out;
}

MeasurementScan record_scan(const RecordContents& record) {
    MeasurementScan scan;
    scan.id = record.id;
    if (record.record_path) {
        // The record path takes precedence over DataFileName for the label. With neither, the
        // label keeps its default.
        scan.label = last_component(*record.record_path);
    } else if (record.source_path) {
        scan.label = last_component(*record.source_path);
    }
    std::string_view header = record.text;
    // Only one trailing line feed is dropped from the header.
    if (header.ends_with('\n')) header.remove_suffix(1);
    scan.header = header;
    if (record.source_path) scan.metadata["source_path"] = *record.source_path;
    if (record.record_path) scan.metadata["record_path"] = *record.record_path;
    scan.metadata["ordered_parameters"] = ordered_parameters(record.parameters);

    const CountedTable* table = record.absorption;
    if (table != nullptr) {
        const std::size_t width = table->headings.size();
        for (std::size_t c = 0; c < width; ++c) {
            MeasurementColumn column;
            // Columns 0 and 1 are renamed energy and mu, and the others keep their headings. Only
            // energy gets units.
            column.name = c == 0 ? "energy" : c == 1 ? "mu" : table->headings[c];
            if (c == 0) column.units = "eV";
            column.values.reserve(table->rows);
            // Values are stored row after row, so column c of row r is at r * width + c: with
            // width 3, row 2, column 1 is index 7.
            for (std::size_t r = 0; r < table->rows; ++r) column.values.push_back(table->values[r * width + c]);
            scan.columns.push_back(std::move(column));
        }
    }
    scan.warnings.emplace_back(kArchiveNote);
    // An absorption table with zero rows counts as having no points, so it gets the note and no
    // candidate.
    const bool has_points = table != nullptr && table->rows > 0;
    if (!has_points) scan.warnings.emplace_back(kNoPointsNote);
    if (has_points) signals::add(scan, std::string(kCandidateName), 0, EnergyEv{}, SignalDirect{1});
    return scan;
}

}  // namespace measurement::xtunes
