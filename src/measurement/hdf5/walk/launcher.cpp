#include "measurement/hdf5/walk/launcher.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "measurement/hdf5/descriptor_message.h"
#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/hdf5/walk/access.h"
#include "measurement/hdf5/walk/reader_child.h"
#include "measurement/hdf5/walk/spare.h"
#include "measurement/hdf5/walk/walk.h"

namespace measurement::hdf5 {

namespace {

constexpr int kCaller = STDIN_FILENO;
constexpr std::size_t kPageBytes = 4096;

// A wished size for a box, within the bounds and in whole pages.
std::size_t box_bytes(std::uint64_t wished) {
    const std::size_t bytes = static_cast<std::size_t>(std::clamp<std::uint64_t>(wished, kBoxMinBytes, kBoxMaxBytes));
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// An empty memory file of `bytes` for a spare's box; -1 on failure (errno set).
int make_box(const char* name, std::size_t bytes) {
    const int box = memfd_create(name, MFD_CLOEXEC);
    if (box < 0) return -1;
    if (ftruncate(box, static_cast<off_t>(bytes)) != 0) {
        const int error = errno;
        close(box);
        errno = error;
        return -1;
    }
    return box;
}

// Walks each rehearsal container once, the reply going nowhere: what the
// library and the allocator set up on first use is then in place before any
// reader is forked, shared instead of redone in each.
void rehearse(const std::vector<std::vector<std::uint8_t>>& images) {
    class Nowhere final : public ReplySink {
    public:
        bool write(std::span<const std::uint8_t>) override { return true; }
    } nowhere;
    for (const auto& image : images) (void)walk_container(image, nowhere);
}

class Launcher {
public:
    Launcher(const confine::Filter& filter, const sigset_t& reader_mask)
        : filter_(filter), reader_mask_(reader_mask) {
        rehearse(Container::rehearsal_images());
        // The heap's free pages go back to the system: a reader's first write
        // to one is then a fresh page, not a copy of the launcher's.
        malloc_trim(0);
    }

    // Serves the caller until it goes away.
    void serve(int exits) {
        for (;;) {
            pollfd ready[2] = {{kCaller, POLLIN, 0}, {exits, POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (ready[1].revents != 0) {
                signalfd_siginfo info;
                while (read(exits, &info, sizeof info) > 0) {
                }
                reap();
            }
            if (ready[0].revents == 0) continue;
            LaunchRequest request;
            int none[1];
            int count = 0;
            const ssize_t n = receive_message(kCaller, &request, sizeof request, none, 0, count);
            if (n == 0 || (n < 0 && errno != EBADMSG)) return;
            if (n < 0) continue;  // a malformed request is dropped
            switch (request.kind) {
                case LaunchKind::Stop:
                    if (readers_.contains(static_cast<pid_t>(request.reader))) {
                        kill(static_cast<pid_t>(request.reader), SIGKILL);
                    }
                    break;
                case LaunchKind::Taken:
                    if (request.reader == spare_) spare_ = -1;
                    offer_spare(request);
                    break;
                case LaunchKind::Want:
                    offer_spare(request);
                    break;
            }
        }
    }

    // Kills and reaps every reader left.
    ~Launcher() {
        for (const auto& [pid, status] : readers_) kill(pid, SIGKILL);
        for (const auto& [pid, status] : readers_) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            close(status);
        }
    }

private:
    // Forks a new spare with its boxes and offers it to the caller (an idle
    // spare it holds is replaced: there is never more than one); when none
    // can be forked, the offer carries the error.
    void offer_spare(const LaunchRequest& request) {
        if (spare_ > 0) kill(spare_, SIGKILL);  // reaped with the others
        spare_ = -1;
        const std::size_t inbox_bytes = box_bytes(request.inbox_bytes);
        const std::size_t outbox_bytes = box_bytes(request.outbox_bytes);
        // link[2], status[2], inbox, outbox: closed here whatever happens.
        int fds[6] = {-1, -1, -1, -1, -1, -1};
        const auto close_fds = [&fds] {
            for (int& fd : fds) {
                if (fd >= 0) close(fd);
                fd = -1;
            }
        };
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0 || pipe2(fds + 2, O_CLOEXEC) != 0 ||
            (fds[4] = make_box("velmora-reader-inbox", inbox_bytes)) < 0 ||
            (fds[5] = make_box("velmora-reader-outbox", outbox_bytes)) < 0) {
            const int error = errno;
            close_fds();
            return refuse(error);
        }
        const pid_t launcher = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            sigprocmask(SIG_SETMASK, &reader_mask_, nullptr);
            signal(SIGPIPE, SIG_DFL);
            serve_as_spare(fds[1], SpareBoxes{fds[4], inbox_bytes, fds[5], outbox_bytes}, launcher, filter_);
        }
        const int error = errno;
        if (pid < 0) {
            close_fds();
            return refuse(error);
        }
        readers_.emplace(pid, fds[3]);
        fds[3] = -1;  // the reader's status goes there once it is reaped
        spare_ = pid;
        const LaunchOffer offer{pid, inbox_bytes, outbox_bytes};
        const int offered[kOfferDescriptors] = {fds[0], fds[2], fds[4], fds[5]};
        (void)send_message(kCaller, &offer, sizeof offer, offered, kOfferDescriptors);
        close_fds();
    }

    static void refuse(int error) {
        const LaunchOffer offer{-error};
        (void)send_message(kCaller, &offer, sizeof offer, nullptr, 0);
    }

    // Each reader that ended has its wait status written to its status pipe.
    void reap() {
        int status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
            if (pid == spare_) spare_ = -1;
            const auto reader = readers_.find(pid);
            if (reader == readers_.end()) continue;
            (void)!write(reader->second, &status, sizeof status);
            close(reader->second);
            readers_.erase(reader);
        }
    }

    const confine::Filter& filter_;
    const sigset_t reader_mask_;
    std::unordered_map<pid_t, int> readers_;  // every reader, the spare included -> its status pipe
    pid_t spare_ = -1;
};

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

    Launcher launcher(filter, previous);
    launcher.serve(exits);
    return 0;
}

}  // namespace measurement::hdf5
