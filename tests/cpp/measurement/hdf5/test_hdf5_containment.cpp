// The reader never reaches outside the container it is given: external links,
// external raw storage and virtual datasets all point at a named pipe, which
// blocks whoever opens it. The read runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hdf5_image.h"
#include "measurement/hdf5/parse.h"
#include "measurement/json/write.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

// A named pipe in a fresh temporary directory. Opening it for reading blocks until a writer
// appears, so any reader that follows a reference to it hangs until the alarm in read_in_child
// kills it. Setup failures abort the whole test binary. The destructor removes the pipe and then
// the directory.
class Sentinel {
public:
    Sentinel() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
        char dir[] = "/tmp/velmora-sentinel-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        path_ = dir_ + "/sentinel.h5";
        if (mkfifo(path_.c_str(), 0600) != 0) std::abort();
    }
    ~Sentinel() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

struct ChildRead {
    bool finished = false;  // false: killed (blocked on the pipe, or crashed)
    std::string output;     // "ok:" + document JSON, or "error:" + message
};

// Parses in a child process that the alarm ends after 20 seconds.
ChildRead read_in_child(const std::vector<std::uint8_t>& bytes) {
    int channel[2];
    if (pipe(channel) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The default action of SIGALRM kills the child. A read blocked on the pipe therefore ends
        // with a signal status instead of hanging the test.
        alarm(20);
        auto result = parse(bytes);
        const std::string text = result ? "ok:" + json::document_json(*result) : "error:" + result.error().message;
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(channel[1], text.data() + written, text.size() - written);
            // Exit code 3 marks a failed write to the parent. finished then stays false even
            // though the parse returned.
            if (n <= 0) _exit(3);
            written += static_cast<std::size_t>(n);
        }
        // _exit skips the atexit handlers and static destructors that the forked copy shares with
        // the parent's test state.
        _exit(0);
    }
    close(channel[1]);
    ChildRead read;
    char buffer[65536];
    // Read returns zero once the child's write end is closed, whether the child exited or was
    // killed. Only then is the output complete.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) read.output.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit with status 0 counts. The alarm signal, a crash or exit code 3 all leave
    // finished false.
    read.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return read;
}

// Declares 4 doubles (32 bytes) whose raw data lives at offset 0 of target, outside the container.
// Nothing is written, so the file holds only the reference.
void external_storage(Image& image, const char* path, const std::string& target) {
    const hsize_t dims = 4;
    const hid_t space = H5Screate_simple(1, &dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_external(dcpl, target.c_str(), 0, 4 * sizeof(double));
    const hid_t d = H5Dcreate2(image.file(), path, H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl,
                               H5P_DEFAULT);
    ASSERT_GE(d, 0);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
}

// Maps the whole 4-element space onto /data of target. The reader must skip the dataset without
// opening target.
void virtual_dataset(Image& image, const std::string& target) {
    const hsize_t dims = 4;
    const hid_t space = H5Screate_simple(1, &dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_virtual(dcpl, space, target.c_str(), "/data", space);
    const hid_t d = H5Dcreate2(image.file(), "/outside_virtual", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl,
                               H5P_DEFAULT);
    ASSERT_GE(d, 0);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
}

// Each kind of outside reference points at the same pipe, so following any one of them would block
// the child.
TEST(Hdf5Containment, NothingOutsideTheFileIsOpenedOrRead) {
    Sentinel sentinel;
    Image image;
    image.f64("/energy", {1, 2, 3, 4});
    image.f64("/mu", {5, 6, 7, 8});
    ASSERT_GE(H5Lcreate_external(sentinel.path().c_str(), "/data", image.file(), "/outside_link", H5P_DEFAULT,
                                 H5P_DEFAULT),
              0);
    image.group("/g");
    // A soft link leading to the external link. Its note must name the soft link's own path.
    ASSERT_GE(H5Lcreate_soft("/outside_link", image.file(), "/g/soft_to_outside", H5P_DEFAULT, H5P_DEFAULT), 0);
    external_storage(image, "/outside_storage", sentinel.path());
    virtual_dataset(image, sentinel.path());
    // Relative names resolve against the working directory or the file's own.
    external_storage(image, "/outside_storage_relative", "sentinel.h5");
    // The working directory stays changed for the rest of the test process. The forked child
    // inherits it, so the relative name resolves to the pipe.
    ASSERT_EQ(chdir(sentinel.dir().c_str()), 0);

    const ChildRead read = read_in_child(image.bytes());
    ASSERT_TRUE(read.finished) << "the read blocked or crashed";
    ASSERT_TRUE(read.output.starts_with("ok:")) << read.output;
    const std::string& json = read.output;
    EXPECT_NE(json.find("\"path\":\"/energy\""), std::string::npos);
    EXPECT_NE(json.find("\"path\":\"/mu\""), std::string::npos);
    // No dataset may be reported under any /outside name or under /g.
    EXPECT_EQ(json.find("\"path\":\"/outside"), std::string::npos);
    EXPECT_EQ(json.find("\"path\":\"/g/"), std::string::npos);
    for (const char* note : {
             "HDF5 /outside_link: external link not followed; only objects stored in this file are read.",
             "HDF5 /g/soft_to_outside: external link not followed; only objects stored in this file are read.",
             "HDF5 /outside_storage: dataset with external raw storage skipped; only data stored in this file is "
             "read.",
             "HDF5 /outside_storage_relative: dataset with external raw storage skipped; only data stored in "
             "this file is read.",
             "HDF5 /outside_virtual: virtual dataset skipped; only data stored in this file is read.",
         }) {
        EXPECT_NE(json.find(note), std::string::npos) << note << "\n" << json;
    }
    // Nobody holds the pipe open for reading now.
    const int probe = open(sentinel.path().c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(probe, 0);
    if (probe >= 0) close(probe);
}

// /alias reaches /data through an absolute target, and /relative_mu reaches /data/mu through a
// relative one with a "." step. In each group, its datasets come first and then its subgroups, in
// byte order.
TEST(Hdf5Containment, SoftLinksInsideTheFileAreFollowedAndBadOnesNoted) {
    Image image;
    image.f64("/data/energy", {1, 2, 3});
    image.f64("/data/mu", {4, 5, 6});
    ASSERT_GE(H5Lcreate_soft("/data", image.file(), "/alias", H5P_DEFAULT, H5P_DEFAULT), 0);
    ASSERT_GE(H5Lcreate_soft("data/./mu", image.file(), "/relative_mu", H5P_DEFAULT, H5P_DEFAULT), 0);
    ASSERT_GE(H5Lcreate_soft("/nowhere", image.file(), "/dangling", H5P_DEFAULT, H5P_DEFAULT), 0);
    ASSERT_GE(H5Lcreate_soft("/loop_b", image.file(), "/loop_a", H5P_DEFAULT, H5P_DEFAULT), 0);
    ASSERT_GE(H5Lcreate_soft("/loop_a", image.file(), "/loop_b", H5P_DEFAULT, H5P_DEFAULT), 0);
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> paths;
    for (const auto& d : result->datasets) paths.push_back(d.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/relative_mu", "/alias/energy", "/alias/mu", "/data/energy",
                                               "/data/mu"}));
    // Each link of the two-link loop gets its own note. The dangling link is reported by its own
    // path.
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"HDF5 /dangling: soft link target not found in this file; link skipped.",
                                        "HDF5 /loop_a: soft link chain too long; link skipped.",
                                        "HDF5 /loop_b: soft link chain too long; link skipped."}));
}

// Four threads parse the same bytes 20 times each, racing the reader against itself.
TEST(Hdf5Containment, ConcurrentReadsAreSerialisedAndAgree) {
    Image image;
    image.f64("/s/energy", {1, 2, 3, 4, 5});
    image.f64("/s/i0", {5, 4, 3, 2, 1});
    const auto bytes = image.bytes();
    // The expected document comes from a single-threaded parse made before any thread starts.
    const std::string expected = json::document_json(*parse(bytes));
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (auto& out : outputs) {
        threads.emplace_back([&bytes, &out] {
            for (int i = 0; i < 20; ++i) {
                auto result = parse(bytes);
                out = result ? json::document_json(*result) : result.error().message;
                // out keeps the last result. A thread stops at its first disagreement with a fresh
                // parse, so the check below sees it.
                if (out != json::document_json(*parse(bytes))) return;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& out : outputs) EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace measurement::hdf5

namespace measurement::hdf5 {
namespace {

using testing::Image;

// A chunked dataset of `values` with the given filters applied in order.
void compressed(Image& image, const char* path, const std::vector<double>& values, hsize_t chunk,
                const std::vector<H5Z_filter_t>& filters) {
    // Filters are added to the pipeline in list order. Deflate runs at level 6, and szip uses
    // nearest-neighbour coding with 8 pixels per block. Filter ids other than these four add
    // nothing.
    const hsize_t size = values.size();
    const hid_t space = H5Screate_simple(1, &size, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, &chunk);
    for (const H5Z_filter_t filter : filters) {
        if (filter == H5Z_FILTER_DEFLATE) H5Pset_deflate(dcpl, 6);
        if (filter == H5Z_FILTER_SHUFFLE) H5Pset_shuffle(dcpl);
        if (filter == H5Z_FILTER_FLETCHER32) H5Pset_fletcher32(dcpl);
        if (filter == H5Z_FILTER_SZIP) H5Pset_szip(dcpl, H5_SZIP_NN_OPTION_MASK, 8);
    }
    const hid_t d = H5Dcreate2(image.file(), path, H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(d, 0);
    ASSERT_GE(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
}

// Replaces the first stored chunk of `small` with the first stored chunk of
// `large` (same filters, larger chunk): the small dataset's chunk then
// decodes to far more than its layout allows.
void transplant_chunk(Image& image, const char* large, const char* small) {
    // Copies the chunk at offset 0 as raw, still-filtered bytes together with its filter mask. The
    // bytes are written unchanged, which bypasses the filters on the small dataset.
    const hid_t from = H5Dopen2(image.file(), large, H5P_DEFAULT);
    const hid_t to = H5Dopen2(image.file(), small, H5P_DEFAULT);
    const hsize_t offset = 0;
    hsize_t stored = 0;
    ASSERT_GE(H5Dget_chunk_storage_size(from, &offset, &stored), 0);
    std::vector<std::uint8_t> raw(stored);
    std::uint32_t mask = 0;
    ASSERT_GE(H5Dread_chunk(from, H5P_DEFAULT, &offset, &mask, raw.data()), 0);
    ASSERT_GE(H5Dwrite_chunk(to, H5P_DEFAULT, mask, &offset, raw.size(), raw.data()), 0);
    H5Dclose(to);
    H5Dclose(from);
}

struct CompressionCase {
    const char* name;
    std::vector<H5Z_filter_t> filters;
};

class Hdf5Compression : public ::testing::TestWithParam<CompressionCase> {};

// Every filter in the case must be present and able to encode, or the whole case is skipped.
TEST_P(Hdf5Compression, ChunksAreDecodedOnlyWithinTheirLayout) {
    for (const H5Z_filter_t filter : GetParam().filters) {
        unsigned config = 0;
        if (H5Zfilter_avail(filter) <= 0 || H5Zget_filter_info(filter, &config) < 0 ||
            (config & H5Z_FILTER_CONFIG_ENCODE_ENABLED) == 0) {
            GTEST_SKIP() << "filter " << filter << " cannot encode here";
        }
    }
    Image image;
    std::vector<double> ramp(4096);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.5 * static_cast<double>(i);
    compressed(image, "/good", ramp, 1024, GetParam().filters);
    // /large is 2^17 zeros in one chunk, 1 MiB decoded. /small's single chunk is 16 doubles, 128
    // bytes. After the transplant that chunk decodes to 8,192 times what its layout allows.
    compressed(image, "/large", std::vector<double>(1 << 17, 0.0), 1 << 17, GetParam().filters);
    compressed(image, "/small", std::vector<double>(16, 0.0), 16, GetParam().filters);
    transplant_chunk(image, "/large", "/small");
    // Removing the only link to /large leaves /good and /small. /good reads first and is sound, so
    // the error must name /small.
    ASSERT_EQ(H5Ldelete(image.file(), "/large", H5P_DEFAULT), 0);

    auto bytes = image.bytes();
    {
        auto result = parse(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "HDF5 /small: compressed chunk decodes to more data than the chunk holds");
    }
    // Without the transplanted chunk the same layout reads back exactly.
    Image clean;
    compressed(clean, "/good", ramp, 1024, GetParam().filters);
    auto result = parse(clean.bytes());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->datasets.at(0).values, ramp);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Hdf5Compression,
    ::testing::Values(CompressionCase{"deflate", {H5Z_FILTER_DEFLATE}},
                      CompressionCase{"shuffle_deflate_checksum",
                                      {H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE, H5Z_FILTER_FLETCHER32}},
                      CompressionCase{"szip", {H5Z_FILTER_SZIP}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hdf5Compression, CompressionBehindAnotherFilterIsRefused) {
    // Deflate applied before shuffle: decoding would unshuffle first, so the
    // compressed stream cannot be measured beforehand.
    Image image;
    compressed(image, "/odd", std::vector<double>(64, 1.0), 64, {H5Z_FILTER_DEFLATE, H5Z_FILTER_SHUFFLE});
    auto result = parse(image.bytes());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5 /odd: nested compression cannot be bounded and is not read");
}

}  // namespace
}  // namespace measurement::hdf5
