// The reader machinery inside a caller that does what programs do: moves
// between directories, and gets stopped (a debugger, Ctrl-Z, a frozen
// container) for longer than a read may take.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "hdf5_image.h"
#include "process_tree.h"
#include "measurement/hdf5/parse.h"
#include "measurement/hdf5/reader_launcher.h"

namespace measurement::hdf5 {
namespace {

using testing::Image;

std::vector<std::uint8_t> small_container() {
    Image image;
    image.f64("/energy", {1, 2, 3});
    image.f64("/mu", {4, 5, 6});
    return image.bytes();
}

std::string working_directory(pid_t pid) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? std::string(target) : std::string("(gone)");
}

// Runs `body` in a forked child and returns its exit status (a failed
// check inside exits with its line number).
template <class Body>
int in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The launcher and its spares live as long as the program: were they to
// keep the directory the program first read in, its file system could not
// be unmounted once the program had left it.
TEST(Hdf5ReaderNeighbour, TheLauncherAndItsSparesHoldNoWorkingDirectory) {
    char folder[] = "/tmp/velmora-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const auto bytes = small_container();
    const int status = in_child([&] {
        // A process of its own starts a launcher of its own, from here.
        if (chdir(folder) != 0) return 1;
        if (!parse(bytes)) return 2;
        const pid_t launcher = ReaderLauncher::instance().pid();
        if (launcher <= 0) return 3;
        auto spares = testing::children_of(launcher);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (spares.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            spares = testing::children_of(launcher);
        }
        if (spares.empty()) return 4;
        if (working_directory(launcher) != "/") return 5;
        for (const pid_t spare : spares) {
            if (working_directory(spare) != "/" && working_directory(spare) != "(gone)") return 6;
        }
        return 0;
    });
    rmdir(folder);
    EXPECT_EQ(status, 0);
}

// The caller is stopped, from its first look at the reply, for longer than
// the reader's time limit; the reader, started late on purpose so that the
// first look finds nothing, has finished meanwhile. Its reply is taken.
TEST(Hdf5ReaderNeighbour, ACallerStoppedPastTheDeadlineTakesTheFinishedReply) {
    char folder[] = "/tmp/velmora-late-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string script = std::string(folder) + "/reader";
    std::ofstream(script) << "#!/bin/sh\nsleep 0.3\nexec '" << default_reader_executable() << "' \"$@\"\n";
    chmod(script.c_str(), 0700);
    ReaderOptions options;
    options.executable = script;
    options.time_limit = std::chrono::seconds(1);
    bool stopped = false;
    options.interrupted = [&stopped] {
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        stopped = true;
        return false;
    };
    auto result = parse(small_container(), options);
    unlink(script.c_str());
    rmdir(folder);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->datasets.size(), 2u);
    EXPECT_EQ(result->datasets[1].values, (std::vector<double>{4, 5, 6}));
}

}  // namespace
}  // namespace measurement::hdf5
