// Builds small HDF5 containers in memory for the reader's tests, with the
// library's C API. Only the tests include this header.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace measurement::hdf5::testing {

class Image {
public:
    // `latest`: newer object formats (dense link and attribute storage).
    explicit Image(bool latest = false);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    hid_t file() const { return file_; }

    // Creates a group, with missing parents.
    void group(const std::string& path);
    // A float64 dataset of the given shape (storage order values), missing parents created.
    void f64(const std::string& path, const std::vector<hsize_t>& dims, const std::vector<double>& values);
    void f64(const std::string& path, const std::vector<double>& values) {
        f64(path, {values.size()}, values);
    }
    void i64(const std::string& path, const std::vector<std::int64_t>& values);
    void u64(const std::string& path, const std::vector<std::uint64_t>& values);
    // A scalar fixed-length string dataset.
    void text(const std::string& path, const std::string& value);
    // A scalar variable-length UTF-8 string attribute.
    void text_attribute(const std::string& object, const std::string& name, const std::string& value);

    // A scalar fixed-length ASCII string attribute of the given width.
    void fixed_attribute(const std::string& object, const std::string& name, const std::string& value,
                         std::size_t width);

    // Closes the file and returns its bytes; call once, last.
    std::vector<std::uint8_t> bytes();

private:
    std::string path_;
    hid_t file_ = H5I_INVALID_HID;
};

// A link creation list that creates missing parent groups.
hid_t parents_list();

}  // namespace measurement::hdf5::testing
