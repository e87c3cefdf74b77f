# Initial cache for HDF5: the static C library alone, as velmora's reader
# needs it (files read from memory, zlib and szip filters), and nothing that
# brings in a network stack, threads, MPI or plugin loading.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
set(BUILD_STATIC_LIBS ON CACHE BOOL "")
set(ONLY_SHARED_LIBS OFF CACHE BOOL "")
set(BUILD_TESTING OFF CACHE BOOL "")
set(CMAKE_POSITION_INDEPENDENT_CODE ON CACHE BOOL "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")

set(HDF5_BUILD_TOOLS OFF CACHE BOOL "")
set(HDF5_BUILD_UTILS OFF CACHE BOOL "")
set(HDF5_BUILD_EXAMPLES OFF CACHE BOOL "")
set(HDF5_BUILD_HL_LIB OFF CACHE BOOL "")
set(HDF5_BUILD_CPP_LIB OFF CACHE BOOL "")
set(HDF5_BUILD_FORTRAN OFF CACHE BOOL "")
set(HDF5_BUILD_JAVA OFF CACHE BOOL "")
set(HDF5_BUILD_DOC OFF CACHE BOOL "")
set(HDF5_BUILD_GENERATORS OFF CACHE BOOL "")
set(HDF5_BUILD_PARALLEL_TOOLS OFF CACHE BOOL "")

set(HDF5_ENABLE_PARALLEL OFF CACHE BOOL "")
set(HDF5_ENABLE_THREADSAFE OFF CACHE BOOL "")
set(HDF5_ENABLE_ROS3_VFD OFF CACHE BOOL "")
set(HDF5_ENABLE_HDFS OFF CACHE BOOL "")
set(HDF5_ENABLE_DIRECT_VFD OFF CACHE BOOL "")
set(HDF5_ENABLE_MIRROR_VFD OFF CACHE BOOL "")
set(HDF5_ENABLE_SUBFILING_VFD OFF CACHE BOOL "")
set(HDF5_ENABLE_PLUGIN_SUPPORT OFF CACHE BOOL "")
set(HDF5_ENABLE_MAP_API OFF CACHE BOOL "")
set(HDF5_PACKAGE_EXTLIBS OFF CACHE BOOL "")
set(HDF5_NO_PACKAGES ON CACHE BOOL "")
set(HDF5_ALLOW_EXTERNAL_SUPPORT "NO" CACHE STRING "")

# Filters from the system: zlib as the shared libz.so.1 (Debian's libz.a is
# not position-independent), szip through libaec's static archives, found by
# the package file that build_deps.sh writes for it.
set(HDF5_ENABLE_Z_LIB_SUPPORT ON CACHE BOOL "")
set(HDF5_USE_ZLIB_STATIC OFF CACHE BOOL "")
set(HDF5_ENABLE_SZIP_SUPPORT ON CACHE BOOL "")
set(HDF5_ENABLE_SZIP_ENCODING ON CACHE BOOL "")
set(HDF5_USE_LIBAEC_STATIC ON CACHE BOOL "")
# Without this name HDF5 looks for a package "SZIP" and, not finding one,
# turns szip off with no more than a warning.
set(LIBAEC_PACKAGE_NAME "libaec" CACHE STRING "")
