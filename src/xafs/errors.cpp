/*
 * Builds the display text for each error kind from its factory arguments, and wraps each area's
 * error in XAFSError by adding an area prefix to that text. Numbers pass through the local num
 * overloads: doubles through format_float, sizes and indices as decimal integers. Each factory
 * returns a braced {kind, text} pair, which the inherited TypedError constructor takes. The
 * XAFSError converting constructors keep only the source's to_string(). The source's kind is
 * dropped, so XAFSError::kind reports just the area.
 */
#include "xafs/errors.h"

#include "xafs/number_format.h"

namespace xafs {

namespace {

// Overload resolution sends counts and indices to the size_t form, so an index prints as a plain
// integer rather than going through the float formatter.
std::string num(double v) { return format_float(v); }
std::string num(std::size_t v) { return std::to_string(v); }

}  // namespace

// --- DataError ---------------------------------------------------------------

DataError DataError::insufficient_data(std::size_t need, std::size_t got) {
    // For example, insufficient_data(3, 1) reads "insufficient data: need at least 3 points, got
    // 1".
    return {Kind::InsufficientData,
            "insufficient data: need at least " + num(need) + " points, got " + num(got)};
}
// Both arguments are size_t, so swapping them still compiles. The text names energy's count first,
// so callers must keep the order.
DataError DataError::length_mismatch(std::size_t energy_count, std::size_t mu_count) {
    return {Kind::LengthMismatch, "data array length mismatch: energy has " + num(energy_count) +
                                      " points, mu has " + num(mu_count) + " points"};
}
// The bounds are printed as given; nothing here checks that min < max.
DataError DataError::invalid_energy_range(double min, double max) {
    return {Kind::InvalidEnergyRange, "invalid energy range: min=" + num(min) + ", max=" + num(max)};
}
// The index is printed as an integer, while value and previous go through format_float.
DataError DataError::non_monotonic_energy(std::size_t index, double value, double previous) {
    return {Kind::NonMonotonicEnergy, "energy must be monotonic non-decreasing, but energy[" +
                                          num(index) + "]=" + num(value) +
                                          " is smaller than previous value " + num(previous)};
}
DataError DataError::duplicate_energy(std::size_t index, double value) {
    return {Kind::DuplicateEnergy, "duplicate energy at index " + num(index) + ": " + num(value) +
                                       "; expected strictly increasing energy"};
}
// The whole index list is rendered by format_index_list into one message, not one error per index.
DataError DataError::non_finite_values(const std::vector<std::size_t>& indices) {
    return {Kind::NonFiniteValues,
            "data contains non-finite values at indices: " + format_index_list(indices)};
}
// The what text is appended verbatim. This is also the error that XAFSError::from_failure_text
// builds.
DataError DataError::missing_data(std::string what) {
    return {Kind::MissingData, "missing required data: " + what};
}
DataError DataError::index_out_of_range(std::size_t index, std::size_t length) {
    return {Kind::IndexOutOfRange,
            "index out of range: index=" + num(index) + ", length=" + num(length)};
}
// Has a fixed text and no arguments, unlike the other DataError factories.
DataError DataError::empty_group() { return {Kind::EmptyGroup, "group is empty"}; }
DataError DataError::not_implemented(std::string what) {
    return {Kind::NotImplemented, "feature not implemented: " + what};
}

// --- MathError ---------------------------------------------------------------

MathError MathError::out_of_range(double x, double min, double max) {
    // The message blames interpolation, so it suits only callers that evaluate at x within [min,
    // max].
    return {Kind::OutOfRange, "interpolation failed: x value " + num(x) + " is outside range [" +
                                  num(min) + ", " + num(max) + "]"};
}
MathError MathError::poly_fit_failed(std::string text) {
    return {Kind::PolyFitFailed, "polynomial fit failed: " + text};
}
// x goes through format_float, and the caller's text follows after a colon.
MathError MathError::spline_eval_failed(double x, std::string text) {
    return {Kind::SplineEvalFailed, "spline evaluation failed at x=" + num(x) + ": " + text};
}
MathError MathError::index_out_of_bounds(std::size_t index, std::size_t length) {
    return {Kind::IndexOutOfBounds,
            "index " + num(index) + " out of bounds for array of length " + num(length)};
}

// --- NormalizationError ------------------------------------------------------

NormalizationError NormalizationError::e0_out_of_range(double e0, double min, double max) {
    return {Kind::E0OutOfRange, "edge energy (e0=" + num(e0) + ") is outside data range [" +
                                    num(min) + ", " + num(max) + "]"};
}
// The text always attributes the failure to too few points in [start, end], whatever made the
// caller fail.
NormalizationError NormalizationError::pre_edge_fit_failed(double start, double end) {
    return {Kind::PreEdgeFitFailed, "pre-edge fitting failed: not enough points in range [" +
                                        num(start) + ", " + num(end) + "]"};
}
NormalizationError NormalizationError::post_edge_order_too_high(std::size_t order,
                                                                std::size_t points) {
    // The order and the point count print as integers, for example "polynomial order 5 too high
    // for 4 points".
    return {Kind::PostEdgeOrderTooHigh, "post-edge fitting failed: polynomial order " +
                                            num(order) + " too high for " + num(points) +
                                            " points"};
}
NormalizationError NormalizationError::edge_step_too_small(double value, double minimum) {
    return {Kind::EdgeStepTooSmall,
            "edge step is too small: " + num(value) + " (minimum: " + num(minimum) + ")"};
}
NormalizationError NormalizationError::method_not_implemented(std::string method) {
    return {Kind::MethodNotImplemented, "normalization method not implemented: " + method};
}
// NormalizationError::from routes here, so a converted MathError reads "normalization failed: "
// followed by the MathError's own text.
NormalizationError NormalizationError::failed(std::string text) {
    return {Kind::Failed, "normalization failed: " + text};
}

// --- BackgroundError ---------------------------------------------------------

BackgroundError BackgroundError::optimization_failed(std::string text) {
    return {Kind::OptimizationFailed, "AUTOBK optimization failed: " + text};
}
BackgroundError BackgroundError::linear_solver_failed(std::string text) {
    return {Kind::LinearSolverFailed, "AUTOBK direct linear solver failed: " + text};
}
// The condition proxy and the limit go through format_float and are only reported; no comparison
// happens here.
BackgroundError BackgroundError::ill_conditioned(double condition, double limit) {
    return {Kind::IllConditioned,
            "AUTOBK direct solver rejected ill-conditioned system: condition proxy " +
                num(condition) + " exceeds limit " + num(limit)};
}
BackgroundError BackgroundError::invalid_rbkg(double rbkg) {
    // The "(must be > 0)" wording is fixed, and rbkg itself is not checked here.
    return {Kind::InvalidRbkg, "invalid rbkg parameter: " + num(rbkg) + " (must be > 0)"};
}
BackgroundError BackgroundError::insufficient_k_range(double k_start, double k_end) {
    return {Kind::InsufficientKRange, "spline knot calculation failed: insufficient k-range [" +
                                          num(k_start) + ", " + num(k_end) + "]"};
}
BackgroundError BackgroundError::not_converged(std::size_t iterations) {
    return {Kind::NotConverged,
            "Levenberg-Marquardt did not converge after " + num(iterations) + " iterations"};
}
BackgroundError BackgroundError::not_implemented(std::string what) {
    return {Kind::NotImplemented, "background removal feature not implemented: " + what};
}
// Every BackgroundError::from conversion lands here with the source's display text.
BackgroundError BackgroundError::failed(std::string text) {
    return {Kind::Failed, "background calculation failed: " + text};
}

// --- FFTError ----------------------------------------------------------------

FFTError FFTError::invalid_parameter(std::string name, std::string reason) {
    return {Kind::InvalidParameter, "invalid FFT parameter " + name + ": " + reason};
}
FFTError FFTError::too_few_points(std::size_t need, double k_start, double k_end,
                                  std::size_t got) {
    // need and got print as integers, and the k bounds go through format_float.
    return {Kind::TooFewPoints, "FFT requires at least " + num(need) + " points for k-range [" +
                                    num(k_start) + ", " + num(k_end) + "], got " + num(got)};
}
FFTError FFTError::invalid_window(std::string text) {
    return {Kind::InvalidWindow, "invalid FFT window: " + text};
}
FFTError FFTError::size_mismatch(std::size_t got, std::size_t expected) {
    // got comes first and expected second, both as integers.
    return {Kind::SizeMismatch, "IFFT failed: chi(R) array has " + num(got) +
                                    " points, expected " + num(expected)};
}
FFTError FFTError::interpolation_failed(std::string text) {
    return {Kind::InterpolationFailed, "interpolation failed: " + text};
}
FFTError FFTError::window_failed(std::string text) {
    return {Kind::WindowFailed, "window function calculation failed: " + text};
}

// --- XAFSError ---------------------------------------------------------------

XAFSError::XAFSError(const DataError& e)
    : XAFSError(Kind::DataError, "data error: " + e.to_string()) {}
// Each converting constructor delegates to the private (kind, text) constructor, so prefixes stack
// up. For example, DataError::missing_data("x") wrapped here reads "data error: missing required
// data: x".
XAFSError::XAFSError(const NormalizationError& e)
    : XAFSError(Kind::NormalizationError, "normalization error: " + e.to_string()) {}
XAFSError::XAFSError(const BackgroundError& e)
    : XAFSError(Kind::BackgroundError, "background removal error: " + e.to_string()) {}
XAFSError::XAFSError(const FFTError& e)
    : XAFSError(Kind::FFTError, "FFT error: " + e.to_string()) {}
XAFSError::XAFSError(const IOError& e)
    : XAFSError(Kind::IOError, "I/O error: " + e.to_string()) {}
XAFSError::XAFSError(const MathError& e)
    : XAFSError(Kind::MathError, "mathematical operation failed: " + e.to_string()) {}
XAFSError::XAFSError(const FittingError& e)
    : XAFSError(Kind::FittingError, "fitting operation failed: " + e.to_string()) {}

// Only the five payload-free kinds have their own text.
XAFSError XAFSError::plain(Kind kind) {
    switch (kind) {
        case Kind::NotEnoughData: return {kind, "not enough data"};
        case Kind::NotEnoughDataForXFTF: return {kind, "not enough data for XFTF"};
        case Kind::NotEnoughDataForXFTR: return {kind, "not enough data for XFTR"};
        case Kind::GroupIndexOutOfRange: return {kind, "group index out of range"};
        case Kind::GroupIsEmpty: return {kind, "group is empty"};
        // Any payload-carrying kind falls here. For example, plain(Kind::FFTError) returns kind
        // NotEnoughData, not FFTError.
        default: return {Kind::NotEnoughData, "not enough data"};
    }
}

// The result has kind DataError, with text "data error: missing required data: " followed by the
// failure text.
XAFSError XAFSError::from_failure_text(const std::string& text) {
    return XAFSError(DataError::missing_data(text));
}

}  // namespace xafs
