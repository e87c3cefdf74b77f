#!/usr/bin/env bash
# Builds velmora's native dependencies, HDF5 and Ceres Solver, as static,
# position-independent libraries into a cache outside the work tree, once per
# machine: ${VELMORA_DEPS_CACHE:-~/.cache/velmora-deps}/KEY, where KEY names
# the versions and a hash of this recipe (the files beside this script and
# the compiler), so that a fresh clone reuses a finished build and a changed
# recipe builds anew.
#
# usage: build_deps.sh            build unless cached; print the prefix
#        build_deps.sh --prefix   print the prefix only (build nothing)
# Progress goes to stderr, so that $(build_deps.sh) is the prefix alone.
#
# The build runs in a temporary directory under the cache and is renamed into
# place when complete, so an interrupted build leaves no half cache behind.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${VELMORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-deps}"
jobs="${JOBS:-$(nproc)}"
hdf5_version=1.14.5
ceres_version=2.2.0

die() { echo "build_deps: $*" >&2; exit 1; }

recipe_hash() {
    {
        (cd "$here" && sha256sum $(ls | sort))
        "${CC:-cc}" --version 2>/dev/null | head -n 1
        "${CXX:-c++}" --version 2>/dev/null | head -n 1
    } | sha256sum | cut -c1-12
}

key="hdf5-$hdf5_version-ceres-$ceres_version-$(recipe_hash)"
prefix="$cache/$key"
if [ "${1:-}" = "--prefix" ]; then
    echo "$prefix"
    exit 0
fi

ready() { [ -f "$prefix/.complete" ]; }

if ready; then
    echo "$prefix"
    exit 0
fi

# Everything the build needs from the system, named up front.
need=()
for tool in cmake cc c++ tar xz sha256sum flock patch; do
    command -v "$tool" >/dev/null || need+=("$tool")
done
[ -f /usr/include/zlib.h ] || need+=("zlib.h (Debian: zlib1g-dev)")
[ -f /usr/include/szlib.h ] || need+=("szlib.h (Debian: libaec-dev)")
[ -f /usr/include/eigen3/Eigen/Core ] || need+=("Eigen 3 (Debian: libeigen3-dev)")
[ ${#need[@]} -eq 0 ] || die "missing: ${need[*]}"

mkdir -p "$cache"
# One build at a time per cache; a second caller waits, then finds it ready.
exec 9> "$cache/.lock"
flock 9
if ready; then
    echo "$prefix"
    exit 0
fi

# Holding the lock, any build directory left here was cut short: drop it.
rm -rf "$cache"/.build-*
"$here/fetch_sources.sh" "$cache/sources"

work="$(mktemp -d "$cache/.build-$key.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Installed with the final prefix into a staging root, then moved: the
# packages' files then name the prefix they are used from.
stage="$work/stage$prefix"
log="$work/build.log"

step() {  # name command...
    local name="$1"; shift
    local start=$SECONDS
    if ! "$@" >> "$log" 2>&1; then
        cp "$log" "$cache/failed-build.log"
        tail -n 40 "$log" >&2
        die "$name failed; full log: $cache/failed-build.log"
    fi
    echo "  $name: $((SECONDS - start)) s" >&2
}

echo "building HDF5 $hdf5_version and Ceres Solver $ceres_version into $prefix" >&2
mkdir -p "$work/src" "$stage/lib/cmake/libaec"
cp "$here/libaec-config.cmake" "$stage/lib/cmake/libaec/libaec-config.cmake"

tar -xzf "$cache/sources/hdf5_$hdf5_version+repack.orig.tar.gz" -C "$work/src"
tar -xJf "$cache/sources/ceres-solver_$ceres_version+dfsg.orig.tar.xz" -C "$work/src"
# Source paths in the objects (assertion texts) read "hdf5-1.14.5+repack/...",
# not the temporary directory.
prefix_map="-ffile-prefix-map=$work/src/="
hdf5_src="$(echo "$work"/src/hdf5-*)"
ceres_src="$(echo "$work"/src/ceres-solver-*)"

# Decoders that would otherwise hand back chunks and heap blocks the file
# filled only in part (see the patch's own description).
step "HDF5 patch" patch -p1 --forward --batch -d "$hdf5_src" -i "$here/hdf5-decoded-sizes.patch"

# HDF5 looks for szip as package "SZIP" under the name libaec, hence SZIP_DIR.
step "HDF5 configure" cmake -S "$hdf5_src" -B "$work/hdf5" -C "$here/hdf5-options.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSZIP_DIR="$stage/lib/cmake/libaec" \
    -DCMAKE_C_FLAGS="$prefix_map"
grep -q "#define H5_HAVE_FILTER_SZIP 1" "$work/hdf5/src/H5pubconf.h" \
    || die "HDF5 configured without szip (libaec not found)"
grep -q "#define H5_HAVE_FILTER_DEFLATE 1" "$work/hdf5/src/H5pubconf.h" \
    || die "HDF5 configured without zlib"
step "HDF5 build" cmake --build "$work/hdf5" -j "$jobs"
step "HDF5 install" env DESTDIR="$work/stage" cmake --install "$work/hdf5"

step "Ceres configure" cmake -S "$ceres_src" -B "$work/ceres" -C "$here/ceres-options.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map"
step "Ceres build" cmake --build "$work/ceres" -j "$jobs"
step "Ceres install" env DESTDIR="$work/stage" cmake --install "$work/ceres"

touch "$stage/.complete"
rm -rf "$prefix"  # never a finished build: that one returned above
mv -T "$stage" "$prefix"
echo "$prefix"
