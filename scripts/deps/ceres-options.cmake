# Initial cache for Ceres Solver: a static library for dense problems with its
# own thread pool, free of glog, gflags, BLAS/LAPACK and sparse solvers.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
set(CMAKE_POSITION_INDEPENDENT_CODE ON CACHE BOOL "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")

# The minimal logger, capped at FATAL (-3): the default would print the
# solver's progress lines to the host process's stderr. The cap is a
# compile-time definition that the library does not pass on to its users,
# so velmora's own target sets the same one.
set(MINIGLOG ON CACHE BOOL "")
set(MINIGLOG_MAX_LOG_LEVEL -3 CACHE STRING "")
set(GFLAGS OFF CACHE BOOL "")

set(SUITESPARSE OFF CACHE BOOL "")
set(LAPACK OFF CACHE BOOL "")
set(USE_CUDA OFF CACHE BOOL "")
set(EIGENSPARSE OFF CACHE BOOL "")
set(EIGENMETIS OFF CACHE BOOL "")
set(SCHUR_SPECIALIZATIONS OFF CACHE BOOL "")

set(BUILD_TESTING OFF CACHE BOOL "")
set(BUILD_EXAMPLES OFF CACHE BOOL "")
set(BUILD_BENCHMARKS OFF CACHE BOOL "")
set(BUILD_DOCUMENTATION OFF CACHE BOOL "")
set(PROVIDE_UNINSTALL_TARGET OFF CACHE BOOL "")
