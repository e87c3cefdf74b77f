#include "measurement/text/sections.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "measurement/text/lines.h"
#include "measurement/text/table.h"

namespace measurement::text {

namespace {

// The most text all section copies of one file may add up to: the input
// budget, so that a long preamble repeated over many small sections cannot
// multiply memory and time.
constexpr std::size_t kSectionBudget = std::size_t{1} << 28;

// The most scans one file may hold. Every scan costs a few hundred bytes of
// document however small its section, so a file of nothing but tiny
// sections would otherwise grow some sixty times its size in memory. Real
// multi-scan files hold hundreds.
constexpr std::size_t kMaxScans = 65536;

std::size_t joined_size(std::span<const std::string_view> lines) {
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (const std::string_view line : lines) size += line.size();
    return size;
}

}  // namespace

ReadResult<std::vector<MeasurementScan>> read_scans(std::string_view text, std::string_view format) {
    const TextLines cut = cut_lines(text);
    std::vector<MeasurementScan> scans;
    if (cut.headings.size() < 2) {
        auto scan = table(text, cut, format, 0);
        if (!scan) return base::unexpected(std::move(scan.error()));
        scans.push_back(std::move(*scan));
        return scans;
    }

    const std::vector<std::string_view>& lines = cut.lines;
    const std::vector<std::size_t>& headings = cut.headings;
    if (headings.size() > kMaxScans) {
        return fail(std::string(format) + ": more than " + std::to_string(kMaxScans) + " scans");
    }
    const std::span<const std::string_view> all(lines);
    const std::string preamble = join_lines(all.first(headings.front()));
    std::size_t charged = 0;
    std::string section;
    for (std::size_t k = 0; k < headings.size(); ++k) {
        const std::size_t end = k + 1 < headings.size() ? headings[k + 1] : lines.size();
        const std::span<const std::string_view> own = all.subspan(headings[k], end - headings[k]);
        const std::size_t size = preamble.size() + 1 + joined_size(own);
        if (size > kSectionBudget - charged) return fail(std::string(format) + ": repeated header text exceeds the 256 MiB limit");
        charged += size;
        section.clear();
        section.reserve(size);
        section += preamble;
        section.push_back('\n');
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (i > 0) section.push_back('\n');
            section += own[i];
        }
        auto scan = table(section, format, k);
        if (!scan) return base::unexpected(std::move(scan.error()));
        scans.push_back(std::move(*scan));
    }
    return scans;
}

}  // namespace measurement::text
