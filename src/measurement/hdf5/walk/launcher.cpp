#include "measurement/hdf5/walk/launcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/hdf5/walk/reader_child.h"

namespace measurement::hdf5 {

namespace {

constexpr int kCaller = STDIN_FILENO;

// One request and the descriptors it carries; false when the caller is gone.
bool receive(LaunchRequest& request, int (&passed)[kLaunchDescriptors], int& count) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kLaunchDescriptors)];
    iovec data{&request, sizeof request};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(kCaller, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    count = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t fds = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < fds; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            if (count < kLaunchDescriptors) {
                passed[count++] = fd;
            } else {
                close(fd);
            }
        }
    }
    if (n != static_cast<ssize_t>(sizeof request) || (message.msg_flags & MSG_CTRUNC) != 0) {
        for (int i = 0; i < count; ++i) close(passed[i]);
        count = 0;
        return n > 0;  // a malformed request is dropped; end of stream ends the launcher
    }
    return true;
}

void answer(std::int64_t reader) {
    const LaunchAnswer message{reader};
    (void)send(kCaller, &message, sizeof message, MSG_NOSIGNAL);
}

}  // namespace

int run_launcher(const confine::Filter& filter) {
    // Whatever else the caller had open when it started the launcher is not
    // the launcher's to hold (a pipe end held here would never close).
    confine::close_other_descriptors();
    // Readers that end are reported through a signal descriptor, so one
    // single-threaded loop serves requests and exits alike.
    sigset_t ended;
    sigset_t previous;
    sigemptyset(&ended);
    sigaddset(&ended, SIGCHLD);
    sigprocmask(SIG_BLOCK, &ended, &previous);
    const int exits = signalfd(-1, &ended, SFD_CLOEXEC | SFD_NONBLOCK);
    if (exits < 0) return kReaderConfinement;
    signal(SIGPIPE, SIG_IGN);  // a caller that gave up on a status pipe

    std::unordered_map<pid_t, int> running;  // reader -> its status pipe
    const auto reap = [&running] {
        int status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
            const auto reader = running.find(pid);
            if (reader == running.end()) continue;
            (void)!write(reader->second, &status, sizeof status);
            close(reader->second);
            running.erase(reader);
        }
    };

    for (;;) {
        pollfd ready[2] = {{kCaller, POLLIN, 0}, {exits, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready[1].revents != 0) {
            signalfd_siginfo info;
            while (read(exits, &info, sizeof info) > 0) {
            }
            reap();
        }
        if (ready[0].revents == 0) continue;
        LaunchRequest request;
        int passed[kLaunchDescriptors];
        int count = 0;
        if (!receive(request, passed, count)) break;
        if (request.kind == LaunchKind::Stop) {
            const auto pid = static_cast<pid_t>(request.first);
            if (running.contains(pid)) kill(pid, SIGKILL);
        } else if (request.kind == LaunchKind::Read && count == kLaunchDescriptors) {
            const pid_t pid = fork();
            if (pid == 0) {
                sigprocmask(SIG_SETMASK, &previous, nullptr);
                signal(SIGPIPE, SIG_DFL);
                // A reader never outlives its launcher.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (dup2(passed[0], STDIN_FILENO) < 0 || dup2(passed[1], STDOUT_FILENO) < 0) _exit(kReaderImage);
                _exit(read_image(request.first, request.second, filter));
            }
            close(passed[0]);
            close(passed[1]);
            if (pid < 0) {
                answer(-errno);
                close(passed[2]);
            } else {
                running.emplace(pid, passed[2]);
                answer(pid);
            }
            count = 0;
        } else {
            answer(-EINVAL);
        }
        for (int i = 0; i < count; ++i) close(passed[i]);
    }
    for (const auto& [pid, status] : running) kill(pid, SIGKILL);
    for (const auto& [pid, status] : running) {
        waitpid(pid, nullptr, 0);
        close(status);
    }
    return 0;
}

}  // namespace measurement::hdf5
