/*
 * Builds HDF5 files for tests through the library's C API, writing to a scratch file rather than
 * to memory. The constructor creates the file, and the writers add groups, datasets and attributes
 * to it. The dataset and group writers create missing parents through `parents_list`. `bytes`
 * closes the file and returns its contents. The destructor closes the file if still open and
 * removes the scratch file.
 */
#include "hdf5_image.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace measurement::hdf5::testing {

namespace {

// HDF5 calls report failure as a negative status; this turns it into an exception labelled with
// `what`.
void check(herr_t status, const char* what) {
    if (status < 0) throw std::runtime_error(what);
}

hid_t checked(hid_t id, const char* what) {
    if (id < 0) throw std::runtime_error(what);
    return id;
}

// The file type is fixed little-endian and the memory type native, so the library converts on
// write. `data` must hold the product of `dims` elements in row-major order, for example six
// doubles for dims {2, 3}.
void write_dataset(hid_t file, const std::string& path, hid_t file_type, hid_t memory_type,
                   const std::vector<hsize_t>& dims, const void* data) {
    const hid_t space = checked(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), "space");
    const hid_t lcpl = parents_list();
    const hid_t dataset =
        checked(H5Dcreate2(file, path.c_str(), file_type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT), "dataset");
    check(H5Dwrite(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "write");
    H5Dclose(dataset);
    H5Pclose(lcpl);
    H5Sclose(space);
}

}  // namespace

// The caller owns the returned list and must close it with H5Pclose.
hid_t parents_list() {
    const hid_t lcpl = checked(H5Pcreate(H5P_LINK_CREATE), "lcpl");
    check(H5Pset_create_intermediate_group(lcpl, 1), "intermediate");
    return lcpl;
}

Image::Image(bool latest) {
    // Written to a scratch file and read back whole: images taken from an
    // open file carry a superblock still marked as open.
    char name[] = "/tmp/velmora-hdf5-test-XXXXXX";
    // mkstemp fills in the X's and creates the file. The descriptor is closed at once, because
    // HDF5 reopens by path and H5F_ACC_TRUNC empties it.
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("scratch file");
    close(fd);
    path_ = name;
    const hid_t fapl = checked(H5Pcreate(H5P_FILE_ACCESS), "fapl");
    if (latest) check(H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST), "libver");
    file_ = checked(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl), "create");
    H5Pclose(fapl);
}

// After `bytes`, `file_` is invalid, so the file is not closed twice; the scratch file is removed
// either way.
Image::~Image() {
    if (file_ >= 0) H5Fclose(file_);
    std::remove(path_.c_str());
}

// With intermediate groups enabled, "/a/b/c" also creates /a and /a/b.
void Image::group(const std::string& path) {
    const hid_t lcpl = parents_list();
    const hid_t group = checked(H5Gcreate2(file_, path.c_str(), lcpl, H5P_DEFAULT, H5P_DEFAULT), "group");
    H5Gclose(group);
    H5Pclose(lcpl);
}

void Image::f64(const std::string& path, const std::vector<hsize_t>& dims, const std::vector<double>& values) {
    write_dataset(file_, path, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dims, values.data());
}

void Image::i64(const std::string& path, const std::vector<std::int64_t>& values) {
    write_dataset(file_, path, H5T_STD_I64LE, H5T_NATIVE_INT64, {values.size()}, values.data());
}

void Image::u64(const std::string& path, const std::vector<std::uint64_t>& values) {
    write_dataset(file_, path, H5T_STD_U64LE, H5T_NATIVE_UINT64, {values.size()}, values.data());
}

void Image::text(const std::string& path, const std::string& value) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    // One extra byte holds the terminating NUL that c_str supplies.
    check(H5Tset_size(type, value.size() + 1), "size");
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t lcpl = parents_list();
    const hid_t dataset = checked(H5Dcreate2(file_, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT), "text");
    check(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, value.c_str()), "write text");
    H5Dclose(dataset);
    H5Pclose(lcpl);
    H5Sclose(space);
    H5Tclose(type);
}

// The object must already exist. A variable-length write takes the address of a char pointer, not
// the characters themselves.
void Image::text_attribute(const std::string& object, const std::string& name, const std::string& value) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    check(H5Tset_size(type, H5T_VARIABLE), "vlen");
    check(H5Tset_cset(type, H5T_CSET_UTF8), "cset");
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = checked(
        H5Acreate_by_name(file_, object.c_str(), name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        "attribute");
    const char* data = value.c_str();
    check(H5Awrite(attribute, type, &data), "write attribute");
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

void Image::fixed_attribute(const std::string& object, const std::string& name, const std::string& value,
                            std::size_t width) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    check(H5Tset_size(type, width), "width");
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = checked(
        H5Acreate_by_name(file_, object.c_str(), name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        "attribute");
    // The value is NUL-padded or cut to exactly `width` bytes: "ab" at width 4 becomes "ab\0\0",
    // and "abcdef" becomes "abcd".
    std::string data = value;
    data.resize(width, '\0');
    check(H5Awrite(attribute, type, data.data()), "write attribute");
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

std::vector<std::uint8_t> Image::bytes() {
    // Closing finalises the file before it is read, and the handle is marked invalid so later
    // calls and the destructor skip the close.
    if (file_ >= 0) {
        check(H5Fclose(file_), "close");
        file_ = H5I_INVALID_HID;
    }
    std::ifstream in(path_, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace measurement::hdf5::testing
