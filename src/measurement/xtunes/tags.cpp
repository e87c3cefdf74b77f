/*
 * Splits a record line at its first two tabs, takes out and classifies the tag, and maps table
 * tags to a fixed description for the quantity attribute. The results are views into the given
 * line or into constants.
 */
#include "measurement/xtunes/tags.h"

#include "measurement/util/unicode.h"
#include "measurement/util/unsigned.h"

namespace measurement::xtunes {

namespace {

constexpr std::string_view kFunctionPrefix = "Func";
constexpr std::string_view kPlotSuffix = " Plot";

struct Quantity {
    std::string_view tag;
    std::string_view quantity;
};

constexpr std::string_view kAbsorptionQuantity =
    "Energy in eV; stored absorption. BG also archives background and baseline.";
constexpr Quantity kQuantities[] = {
    {"BG Plot", kAbsorptionQuantity},
    {"QD Plot", kAbsorptionQuantity},
    {"Xi Plot", "Wave number in inverse angstroms; saved unweighted chi(k)."},
    {"ED Plot", "Wave number in inverse angstroms; saved resampled k-weighted chi(k)."},
    {"FT Plot", "Distance in angstroms; saved real, imaginary and magnitude (not squared power)."},
    {"XANES Plot", "Energy in eV; saved XTUNES normalized absorption."},
    {"BackFT Plot", "Wave number in inverse angstroms; saved back-transform data and fit."},
    {"FT-Fit Plot", "Distance in angstroms; saved Fourier magnitude and fitted magnitude."},
};
constexpr std::string_view kOtherQuantity =
    "Archived XTUNES result; interpret using the original headings and settings.";

}  // namespace

TagLine split_tag_line(std::string_view line) {
    TagLine out;
    // With no tab, only first is set and count stays absent.
    const std::size_t first_tab = line.find('\t');
    out.first = line.substr(0, first_tab);
    if (first_tab == std::string_view::npos) return out;
    const std::string_view rest = line.substr(first_tab + 1);
    const std::size_t second_tab = rest.find('\t');
    out.count = rest.substr(0, second_tab);
    // "Func1\t3\ta\tb" gives count "3" and after_count "a\tb". With a single tab, after_count
    // stays empty.
    if (second_tab != std::string_view::npos) out.after_count = rest.substr(second_tab + 1);
    return out;
}

std::string_view tag_of(std::string_view first_field) {
    std::string_view tag = util::trim(first_field);
    // An empty field, or one made only of '#', gives an empty tag: "##" gives "".
    const std::size_t text = tag.find_first_not_of('#');
    return text == std::string_view::npos ? std::string_view() : tag.substr(text);
}

std::optional<std::uint64_t> function_number(std::string_view tag) {
    if (!tag.starts_with(kFunctionPrefix)) return std::nullopt;
    // Everything after the prefix goes to parse_unsigned: "Func12" hands it "12".
    return util::parse_unsigned(tag.substr(kFunctionPrefix.size()));
}

bool is_plot_tag(std::string_view tag) { return tag.ends_with(kPlotSuffix); }

bool is_absorption_tag(std::string_view tag) { return tag == "BG Plot" || tag == "QD Plot"; }

std::string_view quantity_of(std::string_view tag) {
    for (const Quantity& q : kQuantities) {
        // The whole tag must match exactly. Unlisted tags, including Func tags, get the general
        // note.
        if (q.tag == tag) return q.quantity;
    }
    return kOtherQuantity;
}

}  // namespace measurement::xtunes
