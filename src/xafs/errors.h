// The processing core's error types. Every error is a value with a kind and
// its display text; the display text is the only user-facing form, and the
// conversions between error types keep nothing but that text.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "base/typed_error.h"

namespace xafs {

using base::TypedError;
// File and Athena project errors live with the shared leaves so that the
// measurement readers can produce them without this header.
using base::io_error_kind_text;
using base::IoErrorKind;
using base::IOError;
using base::IOErrorKind;

enum class DataErrorKind {
    InsufficientData,
    LengthMismatch,
    InvalidEnergyRange,
    NonMonotonicEnergy,
    DuplicateEnergy,
    NonFiniteValues,
    MissingData,
    IndexOutOfRange,
    EmptyGroup,
    NotImplemented,
};

class DataError : public TypedError<DataErrorKind> {
public:
    using Kind = DataErrorKind;
    using TypedError::TypedError;
    static DataError insufficient_data(std::size_t need, std::size_t got);
    static DataError length_mismatch(std::size_t energy_count, std::size_t mu_count);
    static DataError invalid_energy_range(double min, double max);
    static DataError non_monotonic_energy(std::size_t index, double value, double previous);
    static DataError duplicate_energy(std::size_t index, double value);
    static DataError non_finite_values(const std::vector<std::size_t>& indices);
    static DataError missing_data(std::string what);
    static DataError index_out_of_range(std::size_t index, std::size_t length);
    static DataError empty_group();
    static DataError not_implemented(std::string what);
};

enum class MathErrorKind { OutOfRange, PolyFitFailed, SplineEvalFailed, IndexOutOfBounds };

class MathError : public TypedError<MathErrorKind> {
public:
    using Kind = MathErrorKind;
    using TypedError::TypedError;
    static MathError out_of_range(double x, double min, double max);
    static MathError poly_fit_failed(std::string text);
    static MathError spline_eval_failed(double x, std::string text);
    static MathError index_out_of_bounds(std::size_t index, std::size_t length);
};

enum class NormalizationErrorKind {
    E0OutOfRange,
    PreEdgeFitFailed,
    PostEdgeOrderTooHigh,
    EdgeStepTooSmall,
    MethodNotImplemented,
    Failed,
};

class NormalizationError : public TypedError<NormalizationErrorKind> {
public:
    using Kind = NormalizationErrorKind;
    using TypedError::TypedError;
    static NormalizationError e0_out_of_range(double e0, double min, double max);
    static NormalizationError pre_edge_fit_failed(double start, double end);
    static NormalizationError post_edge_order_too_high(std::size_t order, std::size_t points);
    static NormalizationError edge_step_too_small(double value, double minimum);
    static NormalizationError method_not_implemented(std::string method);
    static NormalizationError failed(std::string text);
    // Conversions keeping only the source's display text.
    static NormalizationError from(const MathError& e) { return failed(e.to_string()); }
    static NormalizationError from(const DataError& e) { return failed(e.to_string()); }
};

enum class BackgroundErrorKind {
    OptimizationFailed,
    LinearSolverFailed,
    IllConditioned,
    InvalidRbkg,
    InsufficientKRange,
    NotConverged,
    NotImplemented,
    Failed,
};

class BackgroundError : public TypedError<BackgroundErrorKind> {
public:
    using Kind = BackgroundErrorKind;
    using TypedError::TypedError;
    static BackgroundError optimization_failed(std::string text);
    static BackgroundError linear_solver_failed(std::string text);
    static BackgroundError ill_conditioned(double condition, double limit);
    static BackgroundError invalid_rbkg(double rbkg);
    static BackgroundError insufficient_k_range(double k_start, double k_end);
    static BackgroundError not_converged(std::size_t iterations);
    static BackgroundError not_implemented(std::string what);
    static BackgroundError failed(std::string text);
    // Conversions keeping only the source's display text (MathError,
    // DataError, NormalizationError, InterpolationError, ...).
    template <class Source>
    static BackgroundError from(const Source& e) { return failed(e.to_string()); }
};

enum class FFTErrorKind {
    InvalidParameter,
    TooFewPoints,
    InvalidWindow,
    SizeMismatch,
    InterpolationFailed,
    WindowFailed,
};

class FFTError : public TypedError<FFTErrorKind> {
public:
    using Kind = FFTErrorKind;
    using TypedError::TypedError;
    static FFTError invalid_parameter(std::string name, std::string reason);
    static FFTError too_few_points(std::size_t need, double k_start, double k_end, std::size_t got);
    static FFTError invalid_window(std::string text);
    static FFTError size_mismatch(std::size_t got, std::size_t expected);
    static FFTError interpolation_failed(std::string text);
    static FFTError window_failed(std::string text);
};

// Error of a fitting facility that this library does not contain; kept so
// that the top-level error has its full set of cases. Nothing produces it.
class FittingError {
public:
    explicit FittingError(std::string text = {}) : text_(std::move(text)) {}
    const std::string& to_string() const { return text_; }

private:
    std::string text_;
};

enum class XAFSErrorKind {
    DataError,
    NormalizationError,
    BackgroundError,
    FFTError,
    IOError,
    MathError,
    FittingError,
    NotEnoughData,
    NotEnoughDataForXFTF,
    NotEnoughDataForXFTR,
    GroupIndexOutOfRange,
    GroupIsEmpty,
};

// The core's one error type, wrapping the typed error of one area.
class XAFSError {
public:
    using Kind = XAFSErrorKind;
    XAFSError() = default;
    XAFSError(const DataError& e);
    XAFSError(const NormalizationError& e);
    XAFSError(const BackgroundError& e);
    XAFSError(const FFTError& e);
    XAFSError(const IOError& e);
    XAFSError(const MathError& e);
    XAFSError(const FittingError& e);
    static XAFSError plain(Kind kind);  // one of the five cases without payload
    // A failure text of the edge finder becomes DataError MissingData.
    static XAFSError from_failure_text(const std::string& text);

    Kind kind() const { return kind_; }
    const std::string& to_string() const { return text_; }

private:
    XAFSError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_{};
    std::string text_;
};

}  // namespace xafs
