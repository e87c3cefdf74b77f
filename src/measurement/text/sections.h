// Multi-scan text files: one scan per "#S " heading line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "measurement/model/measurement.h"
#include "measurement/model/read_error.h"

namespace measurement::text {

struct Scans {
    std::vector<MeasurementScan> scans;
    std::vector<std::string> warnings;  // notes for the document, in order
};

// Every section read as a table: with two or more "#S " lines, each section
// (from its heading to the next) is read after the preamble (the lines
// before the first heading) and a line feed, as one text that is not copied
// together (SplitText); otherwise the whole text is one scan. Each reading
// of the preamble counts against the 256 MiB input budget before it is made,
// and a file holds at most 65536 scans. A section without any numeric
// row (a scan aborted before its first point) is passed over with a note
// naming its heading; when every section is such, the first one's failure
// ends the read, as does any other failure of a section.
// `line_end` is a carriage return for a text read before normalising whose
// line ends are all lone carriage returns (SplitText::tail_end).
ReadResult<Scans> read_scans(std::string_view text, std::string_view format, char line_end = '\n');

}  // namespace measurement::text
