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
#include <optional>
#include <unordered_map>
#include <utility>

#include "measurement/hdf5/child_process.h"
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

class Launcher {
public:
    Launcher(const SpareFilters& filters, const sigset_t& reader_mask)
        : filters_(filters), reader_mask_(reader_mask), rehearsal_(Container::rehearsal_images()) {
        // Each rehearsal container walked once: what the library and the
        // allocator set up on first use is then in place before any reader
        // is forked, shared instead of redone in each.
        for (const auto& image : rehearsal_) rehearse(image);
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
            if (n == 0 || (n < 0 && errno != EBADMSG && errno != EMFILE)) return;
            if (n < 0) continue;  // a malformed request (or one that came with descriptors) is dropped
            switch (request.kind) {
                case LaunchKind::Stop:
                    if (const auto reader = readers_.find(static_cast<pid_t>(request.reader));
                        reader != readers_.end()) {
                        reader->second.process.kill();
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
        if (reserve_) reserve_->close_all();
        for (auto& [pid, reader] : readers_) reader.process.kill();
        for (auto& [pid, reader] : readers_) {
            reader.process.stop();
            close(reader.status);
        }
    }

private:
    // A spare forked and not yet offered: its offer and the descriptors that
    // go with it.
    struct Forked {
        pid_t pid = -1;
        LaunchOffer offer;
        int offered[kOfferDescriptors] = {-1, -1, -1, -1};
        void close_all() {
            for (int& fd : offered) {
                if (fd >= 0) close(fd);
                fd = -1;
            }
        }
    };

    // Forks a spare with its boxes; false with errno set when it cannot.
    bool fork_spare(const LaunchRequest& request, Forked& out) {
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
            errno = error;
            return false;
        }
        const pid_t launcher = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            sigprocmask(SIG_SETMASK, &reader_mask_, nullptr);
            signal(SIGPIPE, SIG_DFL);
            serve_as_spare(fds[1], SpareBoxes{fds[4], inbox_bytes, fds[5], outbox_bytes}, launcher, filters_,
                           rehearsal_);
        }
        const int error = errno;
        if (pid < 0) {
            close_fds();
            errno = error;
            return false;
        }
        ChildProcess process;
        if (const int adopted = ChildProcess::adopt(pid, process); adopted != 0) {
            // Its own child, which nothing else here reaps: its id cannot
            // have been reused, so it is stopped by id this once.
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            close_fds();
            errno = adopted;
            return false;
        }
        readers_.emplace(pid, Reader{std::move(process), fds[3]});
        fds[3] = -1;  // the reader's status goes there once it is reaped
        out.pid = pid;
        out.offer = LaunchOffer{pid, inbox_bytes, outbox_bytes};
        out.offered[0] = std::exchange(fds[0], -1);
        out.offered[1] = std::exchange(fds[2], -1);
        out.offered[2] = std::exchange(fds[4], -1);
        out.offered[3] = std::exchange(fds[5], -1);
        close_fds();
        return true;
    }

    // Offers a spare to the caller (an idle one it was offered before is
    // replaced): the one held in reserve, else a new one; then forks the
    // next one to hold, which so has the whole of the read that follows to
    // get ready in, besides the time to the next request. When none can be
    // forked, the offer carries the error.
    void offer_spare(const LaunchRequest& request) {
        // An idle spare offered before is replaced; reaped with the others.
        if (const auto idle = readers_.find(spare_); idle != readers_.end()) idle->second.process.kill();
        spare_ = -1;
        Forked next;
        if (reserve_) {
            next = *reserve_;
            reserve_.reset();
        } else if (!fork_spare(request, next)) {
            return refuse(errno);
        }
        spare_ = next.pid;
        (void)send_message(kCaller, &next.offer, sizeof next.offer, next.offered, kOfferDescriptors);
        next.close_all();
        Forked extra;
        if (fork_spare(request, extra)) reserve_ = extra;
    }

    static void refuse(int error) {
        const LaunchOffer offer{-error};
        (void)send_message(kCaller, &offer, sizeof offer, nullptr, 0);
    }

    // Each reader that ended has its wait status written to its status pipe.
    void reap() {
        for (auto reader = readers_.begin(); reader != readers_.end();) {
            std::optional<int> status;
            if (!reader->second.process.reap(status)) {
                ++reader;
                continue;
            }
            const pid_t pid = reader->first;
            if (pid == spare_) spare_ = -1;
            if (reserve_ && reserve_->pid == pid) {
                reserve_->close_all();
                reserve_.reset();
            }
            // Without a status (never here: only this process reaps its
            // children) the pipe closes empty, which the caller reports.
            if (status) (void)!write(reader->second.status, &*status, sizeof *status);
            close(reader->second.status);
            reader = readers_.erase(reader);
        }
    }

    const SpareFilters& filters_;
    const sigset_t reader_mask_;
    // Walked here before any fork, and again by each spare once it is ready.
    const RehearsalImages rehearsal_;
    // A reader forked here, held by its process descriptor, and the pipe its
    // wait status goes to once it is reaped.
    struct Reader {
        ChildProcess process;
        int status = -1;
    };
    std::unordered_map<pid_t, Reader> readers_;  // every reader, the spares included
    pid_t spare_ = -1;                        // the spare last offered, until it is taken
    std::optional<Forked> reserve_;           // the next spare to offer
};

}  // namespace

int run_launcher(const SpareFilters& filters) {
    // Whatever else the caller had open when it started the launcher is not
    // the launcher's to hold (a pipe end held here would never close), nor
    // is the directory it was in: held by the launcher and its spares for
    // the life of the caller, it would keep its file system from being
    // unmounted.
    confine::close_other_descriptors();
    if (chdir("/") != 0) return kReaderConfinement;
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

    Launcher launcher(filters, previous);
    launcher.serve(exits);
    return 0;
}

}  // namespace measurement::hdf5
