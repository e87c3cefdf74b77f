// TrustRegionDogLeg: Ceres Solver's dog-leg trust region on the AUTOBK
// residual with its exact Jacobian, as one dense residual block.
#include <sched.h>

#include <cmath>
#include <new>
#include <string>
#include <thread>

#include <ceres/ceres.h>
// Ceres logs through glog or through its own minimal logger. The minimal one
// has no run-time level: its cap, MAX_LOG_LEVEL, is set when compiling.
#ifndef MAX_LOG_LEVEL
#include <glog/logging.h>
#endif

#include "xafs/background.h"
#include "xafs/background/autobk_spline.h"

namespace xafs {

namespace {

// The residual block: the whole AUTOBK residual (L values) over one
// parameter block of the n spline coefficients, with the analytic Jacobian.
class AUTOBKSplineFactor final : public ceres::CostFunction {
public:
    AUTOBKSplineFactor(const AUTOBKSpline& problem, int residuals)
        : problem_(problem), residuals_(residuals) {
        set_num_residuals(residuals);
        mutable_parameter_block_sizes()->push_back(static_cast<int>(problem.coefficients.size()));
    }

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override {
        try {
            const Eigen::Index n = problem_.coefficients.size();
            const Vector c = parameters != nullptr && parameters[0] != nullptr
                                 ? Vector(Eigen::Map<const Vector>(parameters[0], n))
                                 : problem_.coefficients;
            const Vector r = problem_.residual_vec_with_scale(c, std::nullopt);
            if (r.size() != residuals_) return false;
            Eigen::Map<Vector>(residuals, residuals_) = r;
            if (jacobians != nullptr && jacobians[0] != nullptr) {
                using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
                Eigen::Map<RowMajor>(jacobians[0], residuals_, n) =
                    problem_.residual_jacobian_with_scale(c, std::nullopt);
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;  // Ceres treats a failed evaluation as a rejected step
        }
    }

private:
    const AUTOBKSpline& problem_;
    Eigen::Index residuals_;
};

int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

// The process-wide Ceres state, set up on the first trust-region solve.
struct CeresRuntime {
    ceres::Context* context;  // owns the worker pool; never destroyed, as solves
                              // on other threads may still use it at exit
    int threads;
};

const CeresRuntime& ceres_runtime() {
    static const CeresRuntime runtime = [] {
#ifndef MAX_LOG_LEVEL
        // Ceres reports through glog. Raise the minimum level so that nothing
        // reaches stderr of the host process; glog itself stays uninitialised.
        if (FLAGS_minloglevel < google::GLOG_FATAL) FLAGS_minloglevel = google::GLOG_FATAL;
#endif
        return CeresRuntime{ceres::Context::Create(), available_processors()};
    }();
    return runtime;
}

// The dog-leg configuration mapped onto Ceres:
//   linear solver DenseQR           linear_solver_type = DENSE_QR
//   max iterations 100              max_num_iterations
//   cost / parameter / gradient     function_tolerance, parameter_tolerance,
//     tolerance 1e-10                 gradient_tolerance
//   timeout none                    max_solver_time_in_seconds left at its
//                                     (practically unbounded) default
//   initial radius 1e4              initial_trust_region_radius
//   radius range [1e-12, 1e12]      min_/max_trust_region_radius
//   min step quality 0              min_relative_decrease
//   radius growth 3, shrink 0.5,    fixed inside Ceres's traditional dog-leg
//     good/poor step quality          with exactly these values
//     0.75/0.25, mu range
//     [1e-8, 1], mu increase 10,
//     step reuse
//   initial mu 1e-4                 not settable: Ceres starts its dog-leg
//                                     regularisation at its own value
//   Jacobi scaling on               jacobi_scaling
//   covariances off                 no ceres::Covariance is computed
ceres::Solver::Options dogleg_options(const CeresRuntime& runtime) {
    ceres::Solver::Options o;
    o.minimizer_type = ceres::TRUST_REGION;
    o.trust_region_strategy_type = ceres::DOGLEG;
    o.dogleg_type = ceres::TRADITIONAL_DOGLEG;
    o.linear_solver_type = ceres::DENSE_QR;
    o.max_num_iterations = 100;
    o.function_tolerance = 1e-10;
    o.parameter_tolerance = 1e-10;
    o.gradient_tolerance = 1e-10;
    o.initial_trust_region_radius = 1e4;
    o.min_trust_region_radius = 1e-12;
    o.max_trust_region_radius = 1e12;
    o.min_relative_decrease = 0.0;
    o.jacobi_scaling = true;
    o.use_nonmonotonic_steps = false;
    o.logging_type = ceres::SILENT;
    o.minimizer_progress_to_stdout = false;
    o.num_threads = runtime.threads;
    return o;
}

BackgroundError dogleg_failure(const std::string& text) {
    return BackgroundError::optimization_failed("trust-region DogLeg solver failed: " + text);
}

Result<AUTOBKSpline, BackgroundError> run_dogleg(AUTOBKSpline problem) {
    // Ceres checks its inputs with assertions that abort the process, so
    // every size is validated here first.
    if (const auto why = problem.shape_error()) return unexpected(dogleg_failure(*why));
    const auto n = static_cast<int>(problem.coefficients.size());
    const auto residuals =
        static_cast<int>(problem.residual_vec_with_scale(problem.coefficients, std::nullopt).size());
    if (residuals != static_cast<int>(problem.residual_length()))
        return unexpected(dogleg_failure("inconsistent residual length"));

    const CeresRuntime& runtime = ceres_runtime();
    AUTOBKSplineFactor factor(problem, residuals);
    std::vector<double> coefficients(problem.coefficients.data(),
                                     problem.coefficients.data() + n);

    ceres::Problem::Options problem_options;
    problem_options.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    problem_options.context = runtime.context;
    ceres::Problem ceres_problem(problem_options);
    ceres_problem.AddResidualBlock(&factor, nullptr,
                                   coefficients.data());

    ceres::Solver::Summary summary;
    ceres::Solve(dogleg_options(runtime), &ceres_problem, &summary);

    // Whatever Ceres reports, an unfitted or NaN result must not pass as a
    // fit: the final coefficients and their residual must be finite.
    const Vector solved = Eigen::Map<const Vector>(coefficients.data(), n);
    if (!solved.allFinite() ||
        !problem.residual_vec_with_scale(solved, std::nullopt).allFinite())
        return unexpected(dogleg_failure("non-finite objective"));
    // Stopping at the iteration limit or a tolerance is a result; an error
    // inside the minimiser is not.
    if (summary.termination_type == ceres::FAILURE ||
        summary.termination_type == ceres::USER_FAILURE)
        return unexpected(dogleg_failure(summary.message));
    problem.coefficients = solved;
    return problem;
}

}  // namespace

Result<AUTOBKSpline, BackgroundError> AUTOBK::solve_trust_region_problem(AUTOBKSpline problem) {
    try {
        return run_dogleg(std::move(problem));
    } catch (const std::bad_alloc&) {
        return unexpected(dogleg_failure("out of memory"));
    }
}

}  // namespace xafs
