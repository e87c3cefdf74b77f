// Messages with descriptors between the caller, the launcher and the
// readers: what a receiver that does not wait sees when its peer sends its
// one message and closes at the same moment, and what a receiver without a
// free descriptor slot is told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "measurement/hdf5/descriptor_message.h"

namespace measurement::hdf5 {
namespace {

// A spare looks for its one request between steps of getting ready, without
// waiting; the caller sends it and closes its end at once. Whatever the
// timing, the spare must get the request, never the end alone. The kernel
// can report the end to a receive that found the queue empty a moment
// before the message came; over this many tries that showed dozens of times.
TEST(DescriptorMessage, AMessageSentJustBeforeTheSenderClosesIsNeverMissed) {
    constexpr int kTries = 50'000;
    int missed = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        std::atomic<bool> go{false};
        std::thread sender([&] {
            while (!go.load()) {
            }
            const std::uint64_t message = 42;
            (void)send_message(ends[0], &message, sizeof message, nullptr, 0);
            close(ends[0]);
        });
        go.store(true);
        std::uint64_t received = 0;
        int fds[1];
        int count = 0;
        ssize_t n;
        do {
            n = receive_message(ends[1], &received, sizeof received, fds, 1, count, false);
        } while (n < 0 && errno == EAGAIN);
        sender.join();
        close(ends[1]);
        if (n != static_cast<ssize_t>(sizeof received) || received != 42) ++missed;
    }
    EXPECT_EQ(missed, 0);
}

// Descriptors that arrive cut short for want of a free slot are told apart
// from a malformed message: the launcher that sent them is well.
TEST(DescriptorMessage, DescriptorsCutShortAreToldAsARunOutOfDescriptors) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    int passed[2];
    ASSERT_EQ(pipe2(passed, O_CLOEXEC), 0);
    const std::uint64_t message = 7;
    ASSERT_TRUE(send_message(ends[0], &message, sizeof message, passed, 2));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every slot below the limit taken.
    std::vector<int> fillers;
    const rlimit tight{64, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = dup(ends[1])) >= 0;) fillers.push_back(fd);
    std::uint64_t received = 0;
    int fds[4];
    int count = -1;
    const ssize_t n = receive_message(ends[1], &received, sizeof received, fds, 4, count);
    const int error = errno;
    for (const int fd : fillers) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, EMFILE);
    EXPECT_EQ(count, 0);
    for (const int fd : {ends[0], ends[1], passed[0], passed[1]}) close(fd);
}

}  // namespace
}  // namespace measurement::hdf5
