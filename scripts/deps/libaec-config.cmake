# CMake package for Debian's libaec-dev, which ships no package file of its
# own: the static szip-compatible libsz.a and libaec.a it builds on.
# Besides the targets libaec::sz and libaec::aec it sets the SZIP_* variables
# that HDF5's build reads when it looks for szip under this package's name.
find_path(libaec_INCLUDE_DIR szlib.h)
find_library(libaec_SZ_LIBRARY NAMES libsz.a)
find_library(libaec_AEC_LIBRARY NAMES libaec.a)
if(NOT libaec_INCLUDE_DIR OR NOT libaec_SZ_LIBRARY OR NOT libaec_AEC_LIBRARY)
  set(libaec_FOUND FALSE)
  set(libaec_NOT_FOUND_MESSAGE
    "szlib.h, libsz.a or libaec.a not found: install Debian's libaec-dev")
  return()
endif()

if(NOT TARGET libaec::aec)
  add_library(libaec::aec STATIC IMPORTED)
  set_target_properties(libaec::aec PROPERTIES
    IMPORTED_LOCATION "${libaec_AEC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${libaec_INCLUDE_DIR}")
  add_library(libaec::sz STATIC IMPORTED)
  set_target_properties(libaec::sz PROPERTIES
    IMPORTED_LOCATION "${libaec_SZ_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${libaec_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES libaec::aec)
endif()

set(SZIP_FOUND TRUE)
set(SZIP_INCLUDE_DIR "${libaec_INCLUDE_DIR}")
set(SZIP_LIBRARIES libaec::sz libaec::aec)
