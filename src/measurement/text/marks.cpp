/*
 * Records in a Marks which fixed phrases a text holds, whether some line trimmed is "%d", how many
 * lines begin "#S ", and the first such line. A text may be passed in pieces over several calls:
 * flags only ever go from false to true, and the heading count adds up across calls. first_heading
 * views into the region passed, so that text must outlive the Marks.
 */
#include "measurement/text/marks.h"

#include "measurement/text/find.h"
#include "measurement/util/unicode.h"

namespace measurement::text {

namespace {

constexpr std::string_view kHeading = "#S ";

// Some line, trimmed, is exactly "%d". Only lines holding "%d" are looked
// at, each once.
bool has_fio_data_mark(std::string_view text, char line_end) {
    std::size_t from = 0;
    while (true) {
        const std::size_t mark = find_text(text, "%d", from);
        if (mark == std::string_view::npos) return false;
        // The line holding the mark runs from just after the previous line end to the next one.
        // For example, in "a\n %d \n" the mark is at 3, start is 2 and end is 6, so " %d " trims
        // to "%d".
        const std::size_t feed_before = text.rfind(line_end, mark);
        const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
        const std::size_t end = text.find(line_end, mark);
        if (util::trim(text.substr(start, end == std::string_view::npos ? end : end - start)) == "%d") return true;
        if (end == std::string_view::npos) return false;
        // Resumes after this line so that a line holding "%d" twice is not looked at again.
        from = end + 1;
    }
}

void set_if_found(bool& flag, std::string_view text, std::string_view phrase) {
    // A flag already set skips the search.
    if (!flag && contains_text(text, phrase)) flag = true;
}

}  // namespace

void Marks::phrases(std::string_view part) {
    set_if_found(ritsumeikan, part, "#Energy,Ch0(SC)");
    set_if_found(exafsscan, part, "exafsscan");
    set_if_found(exafs_region, part, "exafs_region");
    set_if_found(npts, part, "NPTS");
    set_if_found(delend, part, "DELEND:");
    set_if_found(ex_begin, part, "[EX_BEGIN]");
    set_if_found(sample_channel, part, "Sample I1 = col");
}

void Marks::lines(std::string_view region, char line_end) {
    if (region.empty()) return;
    // No phrase holds a line end, so the phrases are found alike whatever
    // ends the lines.
    phrases(region);
    if (!fio_data_mark) fio_data_mark = has_fio_data_mark(region, line_end);
    // A heading that is not at the region's start is found with the line end before it, and the
    // increment then moves past that line end onto the "#".
    const char after_end[] = {line_end, '#', 'S', ' '};
    const std::string_view heading_after_end(after_end, sizeof after_end);
    std::size_t at = 0;
    if (!region.starts_with(kHeading)) {
        at = find_text(region, heading_after_end);
        if (at != std::string_view::npos) ++at;
    }
    while (at != std::string_view::npos) {
        // The count runs across calls, so only the first heading of the whole text is kept.
        if (headings++ == 0) {
            const std::size_t feed = region.find(line_end, at);
            std::string_view line = region.substr(at, feed == std::string_view::npos ? feed : feed - at);
            // Dropping the carriage return gives a CRLF text the same heading as an LF text.
            if (line.ends_with('\r')) line.remove_suffix(1);
            first_heading = line;
        }
        // Searching from the "#" skips the current heading and finds the next line end followed by
        // "#S ".
        at = find_text(region, heading_after_end, at);
        if (at != std::string_view::npos) ++at;
    }
}

Marks marks_of(std::string_view text) {
    Marks marks;
    marks.lines(text);
    return marks;
}

}  // namespace measurement::text
