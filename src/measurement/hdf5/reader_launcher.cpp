#include "measurement/hdf5/reader_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/hdf5/spawn_quiet.h"

namespace measurement::hdf5 {

namespace {

// A launcher that does not answer within this long is taken for dead.
constexpr int kAnswerMilliseconds = 10'000;

bool send_request(int socket, const LaunchRequest& request, const int* fds, int count) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kLaunchDescriptors)] = {};
    iovec data{const_cast<LaunchRequest*>(&request), sizeof request};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* part = CMSG_FIRSTHDR(&message);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(part), fds, sizeof(int) * count);
    }
    ssize_t n;
    do {
        n = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof request);
}

bool receive_answer(int socket, LaunchAnswer& answer) {
    pollfd ready{socket, POLLIN, 0};
    int woke;
    do {
        woke = poll(&ready, 1, kAnswerMilliseconds);
    } while (woke < 0 && errno == EINTR);
    if (woke <= 0) return false;
    ssize_t n;
    do {
        n = recv(socket, &answer, sizeof answer, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof answer);
}

}  // namespace

ReaderLauncher& ReaderLauncher::instance() {
    // Never destroyed: at exit the socket closes with the process, and the
    // launcher, seeing it close, stops its readers and ends.
    static ReaderLauncher* launcher = new ReaderLauncher();
    return *launcher;
}

bool ReaderLauncher::connect(const std::string& executable, int& error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return false;
    }
    char* const argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("--launcher"), nullptr};
    pid_t pid = -1;
    error = spawn_quiet(executable, argv, ends[1], -1, pid);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return false;
    }
    owner_ = getpid();
    launcher_ = pid;
    socket_ = ends[0];
    executable_ = executable;
    return true;
}

void ReaderLauncher::discard() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    // A launcher started by the process this one was forked from is not ours to stop.
    if (launcher_ > 0 && owner_ == getpid()) {
        kill(launcher_, SIGKILL);
        while (waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    launcher_ = -1;
}

ReadResult<pid_t> ReaderLauncher::start(const std::string& executable, int image, int reply, int status,
                                        std::uint64_t address_space, std::uint64_t cpu_seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int fds[kLaunchDescriptors] = {image, reply, status};
    const LaunchRequest request{LaunchKind::Read, 0, address_space, cpu_seconds};
    int error = 0;
    // A launcher that has died since the last read is replaced, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (socket_ < 0 || owner_ != getpid() || executable_ != executable) {
            discard();
            if (!connect(executable, error)) break;
        }
        LaunchAnswer answer;
        if (!send_request(socket_, request, fds, kLaunchDescriptors) || !receive_answer(socket_, answer)) {
            discard();
            error = EPIPE;
            continue;
        }
        if (answer.reader > 0) return static_cast<pid_t>(answer.reader);
        error = static_cast<int>(-answer.reader);
        break;
    }
    return fail("HDF5: cannot start the reader " + executable + ": " + std::strerror(error));
}

void ReaderLauncher::stop(pid_t reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ < 0 || owner_ != getpid()) return;
    const LaunchRequest request{LaunchKind::Stop, 0, static_cast<std::uint64_t>(reader), 0};
    if (!send_request(socket_, request, nullptr, 0)) discard();
}

pid_t ReaderLauncher::pid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == getpid() ? launcher_ : -1;
}

}  // namespace measurement::hdf5
