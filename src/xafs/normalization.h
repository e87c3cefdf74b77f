// Pre/post-edge normalization: settings records and the algorithm.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "xafs/errors.h"
#include "xafs/result.h"
#include "xafs/vector.h"

namespace xafs {

// Settings and last results of the pre/post-edge normalization. Every setting
// is optional; unset values are resolved from the data and written back.
struct PrePostEdge {
    std::optional<double> pre_edge_start;  // eV, offset from E0
    std::optional<double> pre_edge_end;    // eV, offset from E0
    std::optional<double> norm_start;      // eV, offset from E0
    std::optional<double> norm_end;        // eV, offset from E0
    std::optional<std::int32_t> norm_polyorder;
    std::optional<std::int32_t> n_victoreen;
    std::optional<double> e0;         // eV
    std::optional<double> edge_step;  // mu units

    OptVector pre_edge;
    OptVector post_edge;
    OptVector norm;
    OptVector flat;

    // Fits the pre-edge line and post-edge polynomial of (energy, mu),
    // resolving every unset setting from the data and writing it back, and
    // stores pre_edge, post_edge, norm and flat.
    Result<void, NormalizationError> normalize(const Vector& energy, const Vector& mu);

    // Resolves every setting but edge_step from (energy, mu) and writes it
    // back; E0 is detected when unset, non-finite or beyond the data.
    Result<void, NormalizationError> fill_parameter(const Vector& energy, const Vector& mu);

    // Equal lengths, at least 2 samples, finite values, non-decreasing
    // energy; a failure is the data error inside "normalization failed: ".
    static Result<void, NormalizationError> validate_inputs(const Vector& energy, const Vector& mu);

    void clear_results() {
        pre_edge.reset();
        post_edge.reset();
        norm.reset();
        flat.reset();
    }
};

// Placeholder method: accepted, but running it fails.
struct MBack {
    std::optional<double> e0;
    std::optional<double> edge_step;
    OptVector norm;
    OptVector flat;

    void clear_results() {
        norm.reset();
        flat.reset();
    }
};

// Normalization selector: exactly one of PrePostEdge or MBack.
using NormalizationMethod = std::variant<PrePostEdge, MBack>;

// Runs the selected method on (energy, mu), storing its results in it.
// MBack is not implemented and always fails.
Result<void, NormalizationError> normalize(NormalizationMethod& method, const Vector& energy,
                                           const Vector& mu);

// Accessors common to both normalization methods.
inline std::optional<double>& method_e0(NormalizationMethod& m) {
    return std::visit([](auto& s) -> std::optional<double>& { return s.e0; }, m);
}
inline std::optional<double>& method_edge_step(NormalizationMethod& m) {
    return std::visit([](auto& s) -> std::optional<double>& { return s.edge_step; }, m);
}
inline const OptVector& method_norm(const NormalizationMethod& m) {
    return std::visit([](const auto& s) -> const OptVector& { return s.norm; }, m);
}
inline void clear_method_results(NormalizationMethod& m) {
    std::visit([](auto& s) { s.clear_results(); }, m);
}

}  // namespace xafs
