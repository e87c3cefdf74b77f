// The reader process seen from the caller: every way it can fail is a
// ReadError, and nothing of it (process, descriptor) outlives the read. The
// failing readers are small shell scripts standing in for the executable.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hdf5_image.h"
#include "process_tree.h"
#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reader_launcher.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/walk/walk.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;
using testing::children_of;
using testing::is_running;
using testing::proc_file;
using testing::proc_link;
using testing::state_of;

class Scripts {
public:
    Scripts() {
        char dir[] = "/tmp/velmora-reader-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
    }
    ~Scripts() {
        for (const std::string& path : made_) unlink(path.c_str());
        rmdir(dir_.c_str());
    }
    // An executable script named `name` with `body` after its #! line.
    std::string make(const std::string& name, const std::string& body) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        made_.push_back(path);
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> made_;
};

std::size_t open_descriptors() {
    std::size_t count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds)) count += entry->d_name[0] != '.';
    closedir(fds);
    return count;
}

// The memory file that carries an image to its reader (one that fits a
// spare's inbox comes without it).
constexpr const char* kImageName = "velmora-hdf5-image";

// True when process `pid` is a spare still waiting for its read: /dev/null
// as its standard output (a reader handed a read has its reply pipe there,
// and one that is ending has no descriptors left at all), no image mapped
// or open, and still running once all that was seen. Each look may find
// the process gone; a process that ends while it is looked at is no spare.
bool is_waiting_spare(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (proc_link(proc + "/fd/1") != "/dev/null") return false;
    const auto maps = proc_file(proc + "/maps");
    if (!maps || maps->find(kImageName) != std::string::npos) return false;
    DIR* fds = opendir((proc + "/fd").c_str());
    if (fds == nullptr) return false;
    bool image_open = false;
    while (dirent* entry = readdir(fds)) {
        if (proc_link(proc + "/fd/" + entry->d_name).value_or("").find(kImageName) != std::string::npos) {
            image_open = true;
        }
    }
    closedir(fds);
    return !image_open && is_running(pid);
}

// A process that has ended but is not reaped yet, or is gone.
bool is_zombie(pid_t pid) {
    const auto state = state_of(pid);
    return !state || *state == 'Z';
}

// The launcher keeps at most this many spares, each alive and handed no read.
constexpr std::size_t kSparesMax = 2;

// True when a reader process (running or not yet reaped) is left now: any
// child of this process but the resident launcher, or any child of the
// launcher but its spares.
bool reader_left_now() {
    const pid_t launcher = ReaderLauncher::instance().pid();
    for (const pid_t child : children_of(getpid())) {
        if (child != launcher) return true;
    }
    if (launcher <= 0) return false;
    const auto readers = children_of(launcher);
    return readers.size() > kSparesMax || !std::all_of(readers.begin(), readers.end(), is_waiting_spare);
}

// The same, allowing a reader that has sent its whole reply a moment to
// exit and be reaped: a read returns once its reply is in.
bool has_children() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reader_left_now()) {
        if (std::chrono::steady_clock::now() > deadline) return true;
        usleep(2000);
    }
    return false;
}

std::vector<std::uint8_t> small_container() {
    Image image;
    image.f64("/energy", {1, 2, 3});
    image.f64("/mu", {4, 5, 6});
    return image.bytes();
}

struct FailureCase {
    const char* name;
    const char* body;  // script body; empty: a path where nothing is
    const char* message;
};

class Hdf5ReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Hdf5ReaderFailure, IsAReadErrorAndLeavesNothingBehind) {
    Scripts scripts;
    const auto bytes = small_container();
    ReaderOptions options;
    options.time_limit = std::chrono::seconds(1);
    const std::string body = GetParam().body;
    options.executable = body.empty() ? scripts.dir() + "/missing-reader" : scripts.make("reader", body);
    const std::size_t before = open_descriptors();
    const auto started = std::chrono::steady_clock::now();
    auto result = parse(bytes, options);
    ASSERT_FALSE(result);
    std::string expected = GetParam().message;
    if (body.empty()) expected += scripts.dir() + "/missing-reader: No such file or directory";
    EXPECT_EQ(result.error().message, expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(has_children());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5ReaderFailure,
    ::testing::Values(
        FailureCase{"segv", "kill -SEGV $$",
                    "HDF5: the container could not be read safely: the reader stopped on SIGSEGV"},
        FailureCase{"abort", "kill -ABRT $$",
                    "HDF5: the container could not be read safely: the reader stopped on SIGABRT"},
        FailureCase{"hang", "exec sleep 60",
                    "HDF5: the container could not be read safely: the reader did not finish within 1 s"},
        FailureCase{"hang_after_closing_its_output", "exec >&-; exec sleep 60",
                    "HDF5: the container could not be read safely: the reader did not finish within 1 s"},
        FailureCase{"exit_status", "exit 9", "HDF5: the container could not be read safely: the reader exited with status 9"},
        FailureCase{"garbage", "printf 'vmh5garbage'",
                    "HDF5: the container could not be read safely: the reader's reply is malformed"},
        FailureCase{"silence", "cat >/dev/null",
                    "HDF5: the container could not be read safely: the reader's reply is malformed"},
        FailureCase{"missing", "", "HDF5: cannot start the reader "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hdf5ReaderProcess, InterruptionStopsTheReader) {
    Scripts scripts;
    ReaderOptions options;
    options.executable = scripts.make("reader", "exec sleep 60");
    int polls = 0;
    options.interrupted = [&polls] { return ++polls == 3; };
    const auto started = std::chrono::steady_clock::now();
    auto result = parse(small_container(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HDF5: the read was interrupted");
    EXPECT_EQ(polls, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(has_children());
}

// No variable of the caller's environment (a plugin path, a driver
// setting) reaches the library in the reader.
TEST(Hdf5ReaderProcess, TheReaderStartsWithAnEmptyEnvironment) {
    Scripts scripts;
    const std::string out = scripts.dir() + "/seen";
    ReaderOptions options;
    options.executable = scripts.make("reader", "/usr/bin/env > " + out);
    setenv("HDF5_PLUGIN_PATH", scripts.dir().c_str(), 1);
    (void)parse(small_container(), options);
    unsetenv("HDF5_PLUGIN_PATH");
    std::ifstream seen(out);
    const std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    unlink(out.c_str());
    // The shell adds PWD of its own.
    EXPECT_EQ(text.find("HDF5_PLUGIN_PATH"), std::string::npos) << text;
    EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

// The reply of a real walk decodes into the same document however it is
// cut: every proper prefix is refused as malformed.
TEST(Hdf5ReaderProcess, EveryTruncatedReplyIsMalformed) {
    CollectedReply out;
    Image image;
    image.f64("/s/energy", {1, 2, 3});
    image.f64("/s/mu", {4, 5, 6});
    image.text_attribute("/s", "title", "scan");
    const auto bytes = image.bytes();
    ASSERT_TRUE(walk_container(bytes, out));
    ASSERT_TRUE(decode_reply(out.reply));
    for (std::size_t cut = 0; cut < out.reply.size(); ++cut) {
        auto walk = decode_reply(std::span<const std::uint8_t>(out.reply).first(cut));
        ASSERT_FALSE(walk) << cut;
        EXPECT_EQ(walk.error().message, "HDF5: the container could not be read safely: the reader's reply is malformed");
    }
}

// Values cross the process boundary bit for bit.
TEST(Hdf5ReaderProcess, ValuesArriveBitForBit) {
    const std::uint64_t patterns[] = {0x7ff8000000001234, 0xfff0000000000001, 0x8000000000000000, 0x0000000000000001,
                                      0x3ff0000000000000};
    std::vector<double> values;
    for (const std::uint64_t bits : patterns) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    Image image;
    image.f64("/bits", values);
    auto result = parse(image.bytes());
    ASSERT_TRUE(result) << result.error().message;
    const auto& read = result->datasets.at(0).values;
    ASSERT_EQ(read.size(), values.size());
    EXPECT_EQ(std::memcmp(read.data(), values.data(), values.size() * sizeof(double)), 0);
}

// A dataset behind several hard links is decoded and sent once; each link
// still has its own record with the values.
TEST(Hdf5ReaderProcess, AnObjectBehindSeveralLinksIsDecodedOnce) {
    CollectedReply out;
    Image image;
    image.f64("/a/energy", {1, 2, 3});
    image.group("/b");
    image.group("/c");
    ASSERT_GE(H5Lcreate_hard(image.file(), "/a/energy", image.file(), "/b/energy", H5P_DEFAULT, H5P_DEFAULT), 0);
    ASSERT_GE(H5Lcreate_hard(image.file(), "/a/energy", image.file(), "/c/energy", H5P_DEFAULT, H5P_DEFAULT), 0);
    const auto bytes = image.bytes();
    ASSERT_TRUE(walk_container(bytes, out));
    auto walk = decode_reply(out.reply);
    ASSERT_TRUE(walk) << walk.error().message;
    EXPECT_EQ(walk->values.size(), 1u);
    ASSERT_EQ(walk->datasets.size(), 3u);
    auto document = parse(bytes);
    ASSERT_TRUE(document) << document.error().message;
    ASSERT_EQ(document->datasets.size(), 3u);
    for (const auto& dataset : document->datasets) EXPECT_EQ(dataset.values, (std::vector<double>{1, 2, 3}));
}

// Images and replies of any size arrive whole, whether they fit the spare's
// inbox and outbox or not: each box is sized from the read before it, so
// this run has images and replies smaller than their boxes, larger (the
// image then comes attached, the reply's rest on the pipe), and larger than
// any box can be.
TEST(Hdf5ReaderProcess, ImagesAndRepliesOfEverySizeArriveWhole) {
    const auto container = [](std::size_t points) {
        std::vector<double> energy(points), mu(points);
        for (std::size_t i = 0; i < points; ++i) {
            energy[i] = 7000.0 + 0.25 * static_cast<double>(i);
            mu[i] = std::sin(static_cast<double>(i)) * 1e-3;
        }
        Image image;
        image.f64("/scan/energy", energy);
        image.f64("/scan/mu", mu);
        return image.bytes();
    };
    for (const std::size_t points : {3u, 200'000u, 200'000u, 3u, 1'300'000u, 1'300'000u, 3u}) {
        SCOPED_TRACE(points);
        const auto bytes = container(points);
        CollectedReply out;
        ASSERT_TRUE(walk_container(bytes, out));
        auto expected = decode_reply(out.reply);
        ASSERT_TRUE(expected);
        auto read = parse(bytes);
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_EQ(read->datasets.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& values = read->datasets[i].values;
            const auto& want = expected->values[expected->datasets[i].values];
            ASSERT_EQ(values.size(), points);
            EXPECT_EQ(std::memcmp(values.data(), want.data(), points * sizeof(double)), 0);
        }
    }
    EXPECT_FALSE(has_children());
}

// The resident launcher forks every reader; one that has died is replaced
// at the next read.
TEST(Hdf5ReaderProcess, ADeadLauncherIsReplaced) {
    const auto bytes = small_container();
    ASSERT_TRUE(parse(bytes));
    const pid_t first = ReaderLauncher::instance().pid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(parse(bytes));
    EXPECT_EQ(ReaderLauncher::instance().pid(), first);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // Dead, not yet reaped: the next read finds it so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!is_zombie(first) && std::chrono::steady_clock::now() < deadline) usleep(1000);
    auto again = parse(bytes);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_NE(ReaderLauncher::instance().pid(), first);
    EXPECT_EQ(again->datasets.size(), 2u);
    EXPECT_FALSE(has_children());
}

// A reader program that ends before it takes the image is reported as
// such, with how it ended; the next read starts the real one again.
TEST(Hdf5ReaderProcess, AReaderThatEndsAtOnceSaysHowItEnded) {
    Scripts scripts;
    struct Case {
        const char* name;
        const char* body;
        const char* end;
    };
    for (const Case& c : {Case{"exits", "exit 3", "with exit status 3"}, Case{"crashes", "kill -SEGV $$", "on SIGSEGV"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = scripts.make(c.name, c.body);
        int reply[2];
        ASSERT_EQ(pipe2(reply, O_CLOEXEC), 0);
        auto started = ReaderLauncher::instance().start(path, small_container(), reply[1], std::uint64_t{1} << 30, 30);
        close(reply[0]);
        close(reply[1]);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message,
                  "HDF5: cannot start the reader " + path + ": the reader process ended before it took the image, " + c.end);
    }
    auto again = parse(small_container());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(has_children());
}

// The spares the launcher keeps ready each read one file and exit, the
// oldest first: each read is done by a process that read nothing before,
// and the spares still waiting have received nothing.
TEST(Hdf5ReaderProcess, EachSpareReadsOneFileAndEnds) {
    const auto bytes = small_container();
    ASSERT_TRUE(parse(bytes));
    ASSERT_FALSE(has_children());
    const pid_t launcher = ReaderLauncher::instance().pid();
    // The spares waiting now, once the launcher has forked all it keeps.
    const auto spares_waiting = [launcher] {
        auto waiting = children_of(launcher);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waiting.size() < kSparesMax && std::chrono::steady_clock::now() < deadline) {
            usleep(1000);
            waiting = children_of(launcher);
        }
        std::sort(waiting.begin(), waiting.end());
        return waiting;
    };
    std::vector<pid_t> readers;
    auto waiting = spares_waiting();
    for (int read = 0; read < 3; ++read) {
        ASSERT_EQ(waiting.size(), kSparesMax);
        ASSERT_TRUE(parse(bytes));
        ASSERT_FALSE(has_children());
        // Exactly one of the spares read and is gone; the other waits on,
        // beside a new one.
        const auto now = spares_waiting();
        std::vector<pid_t> gone;
        std::set_difference(waiting.begin(), waiting.end(), now.begin(), now.end(), std::back_inserter(gone));
        ASSERT_EQ(gone.size(), 1u);
        EXPECT_NE(::access(("/proc/" + std::to_string(gone[0])).c_str(), F_OK), 0);
        readers.push_back(gone[0]);
        waiting = now;
    }
    EXPECT_EQ(ReaderLauncher::instance().pid(), launcher);
    EXPECT_NE(readers[0], readers[1]);
    EXPECT_NE(readers[1], readers[2]);
}

}  // namespace
}  // namespace measurement::hdf5
