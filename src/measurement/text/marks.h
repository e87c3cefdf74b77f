// The tests on a whole text that the plain-text dispatcher and the profile
// step make: phrases "anywhere in the text" and lines of a given form. None
// of them can hold inside a numeric row (their phrases need characters no
// number has), so a reader that sees every other part of a text - header,
// comment lines, the comment after a row's "#", trailer - knows them all
// without a search of its own over the rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "measurement/text/split_text.h"

namespace measurement::text {

struct Marks {
    bool ritsumeikan = false;       // "#Energy,Ch0(SC)"
    bool exafsscan = false;         // "exafsscan"
    bool exafs_region = false;      // "exafs_region"
    bool npts = false;              // "NPTS"
    bool delend = false;            // "DELEND:"
    bool ex_begin = false;          // "[EX_BEGIN]"
    bool sample_channel = false;    // "Sample I1 = col"
    bool fio_data_mark = false;     // a line that, trimmed, is "%d"
    std::size_t headings = 0;       // lines beginning "#S "
    std::optional<std::string_view> first_heading;  // the first of them

    // Whole lines (`line_end` between them), in text order.
    void lines(std::string_view region, char line_end = '\n');
    void lines(SplitText region) {
        lines(region.head);
        lines(region.tail, region.tail_end);
    }
    // One line, untrimmed.
    void line(std::string_view line) { lines(line); }
    // A part of a line that is neither its start nor all of it (the comment
    // after a row's "#"): only the phrases can be in it.
    void phrases(std::string_view part);

    bool aps_12bm() const { return exafsscan && exafs_region; }
    bool lytle() const { return npts && delend; }
};

// The marks of a whole text.
Marks marks_of(std::string_view text);

}  // namespace measurement::text
