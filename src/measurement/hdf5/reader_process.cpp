// Starts a reader, hands it the image in a sealed memory file and collects
// its reply from a pipe under a wall-clock limit. The caller's process is
// never forked (it may be a large interpreter with threads): the reader is
// forked by the resident launcher, or, for an executable named by the
// caller, started with posix_spawn. Either way it starts with an empty
// environment, in a process group of its own (a terminal's Ctrl-C reaches
// only the caller, which then stops it), with every signal at its default
// action. The read ends as soon as the reply's last record is in: how the
// reader exits after that changes nothing.
#include "measurement/hdf5/reader_process.h"

#include "measurement/hdf5/child_process.h"
#include "measurement/hdf5/image_file.h"
#include "measurement/hdf5/reader_launcher.h"
#include "measurement/hdf5/reader_limit.h"
#include "measurement/hdf5/reply.h"
#include "measurement/hdf5/spawn_quiet.h"
#include "measurement/hdf5/status_pipe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace measurement::hdf5 {

namespace {

// The reader's address space: the image, the decoded-value and metadata
// budgets of one read, the library's chunk buffers and bookkeeping, and its
// code and stack.
constexpr std::uint64_t kReaderMemory = std::uint64_t{1280} << 20;
// The most a reply can hold: the decoded values and the metadata budget,
// each at most 256 MiB, and the framing of their records.
constexpr std::size_t kMaxReply = (std::size_t{512} + 16) << 20;
// How far the reader's CPU-time limit lies past its time limit: more than a
// spare spends getting ready.
constexpr std::uint64_t kCpuSecondsBehind = 2;
// How often a waiting caller looks at `interrupted`.
constexpr int kPollMilliseconds = 50;
// How long a stopped reader may take to be reaped by the launcher.
constexpr std::chrono::seconds kStopWait{5};
// A read whose launcher died under it (killed from outside, by the
// out-of-memory killer or an administrator) starts again with a new
// launcher, at most this many times.
constexpr int kLauncherRestarts = 2;

constexpr std::string_view kUnsafe = "HDF5: the container could not be read safely: ";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

base::Unexpected<ReadError> unsafe(const std::string& why) { return fail(std::string(kUnsafe) + why); }

base::Unexpected<ReadError> cannot_start(const std::string& executable, int error) {
    return fail("HDF5: cannot start the reader " + executable + ": " + spawn_failure(error));
}

}  // namespace

std::string default_reader_executable() {
    // Where this code lives does not change while the process runs: found once.
    static const std::string executable = [] {
        // The object that holds this function: the extension module, or the
        // program that links this library statically.
        Dl_info info{};
        std::string module;
        if (dladdr(reinterpret_cast<void*>(&default_reader_executable), &info) != 0 && info.dli_fname != nullptr) {
            module = info.dli_fname;
        }
        if (module.empty() || module.front() != '/') {
            char self[PATH_MAX];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            module = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        }
        const std::size_t slash = module.rfind('/');
        const std::string directory = slash == std::string::npos ? std::string(".") : module.substr(0, slash);
        return directory + "/" VELMORA_HDF5_READER;
    }();
    return executable;
}

namespace {

// A reader that was started, seen from here: how to stop it and how to learn
// how it ended.
class Started {
public:
    virtual ~Started() = default;
    // Kills the reader if it still runs.
    virtual void stop() = 0;
    // Lets go of a reader whose reply is complete: it has nothing left to
    // do but exit, and how it exits changes nothing.
    virtual void release() = 0;
    // Its wait status once it has ended; nothing when the deadline passes
    // first (`lost` tells when it never will be known).
    virtual std::optional<int> status(std::chrono::steady_clock::time_point deadline, bool& lost) = 0;
    // After a lost status: whether the reader's launcher died under it, so
    // that the read may start again with a new one.
    virtual bool launcher_died() const { return false; }
};

// Started by posix_spawn as a child of this process.
class Spawned final : public Started {
public:
    explicit Spawned(ChildProcess process) : process_(std::move(process)) {}
    ~Spawned() override { stop(); }
    void stop() override { process_.stop(); }
    // A child of this process: it is reaped here.
    void release() override { stop(); }
    std::optional<int> status(std::chrono::steady_clock::time_point deadline, bool& lost) override {
        // The reply ends as the reader's descriptors close on its exit, so it
        // has ended, or all but, by now.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                               std::chrono::steady_clock::now());
        if (!process_.wait_ended(std::max(left, std::chrono::milliseconds(0)))) return std::nullopt;
        std::optional<int> status;
        if (!process_.reap(status)) return std::nullopt;
        process_.close();
        // Reaped by the program before it could be here (it ignores SIGCHLD
        // or reaps all children): how it ended is not known.
        if (!status) lost = true;
        return status;
    }

private:
    ChildProcess process_;
};

// Forked by the resident launcher, which reaps it and sends its status.
class Launched final : public Started {
public:
    Launched(pid_t pid, Fd status, std::uint64_t launcher)
        : pid_(pid), status_(std::move(status)), launcher_(launcher) {}
    ~Launched() override {
        if (!ended_) stop();
    }
    // Returns once the launcher has reaped the reader (or could not tell).
    void stop() override {
        if (ended_) return;
        ReaderLauncher::instance().stop(pid_);
        bool lost = false;
        (void)status(std::chrono::steady_clock::now() + kStopWait, lost);
        ended_ = true;
    }
    // The launcher reaps it; its status, written to a pipe closed here, is not needed.
    void release() override { ended_ = true; }
    std::optional<int> status(std::chrono::steady_clock::time_point deadline, bool& lost) override {
        const auto piped = read_piped_status(status_.get(), deadline);
        if (piped.closed) {
            // Only the launcher's end closes the pipe without a status: it
            // is reaped now, and the next start finds another.
            launcher_died_ = ReaderLauncher::instance().gone(launcher_);
            lost = true;
        }
        if (piped.closed || piped.status) ended_ = true;
        return piped.status;
    }
    bool launcher_died() const override { return launcher_died_; }

private:
    pid_t pid_;
    Fd status_;
    std::uint64_t launcher_;
    bool ended_ = false;
    bool launcher_died_ = false;
};

ReadResult<std::unique_ptr<Started>> spawn_reader(const std::string& executable, const Fd& image, const Fd& reply,
                                                  const std::string& memory, const std::string& cpu_seconds) {
    char* const argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(memory.c_str()),
                          const_cast<char*>(cpu_seconds.c_str()), nullptr};
    ChildProcess process;
    const int spawned = spawn_quiet(executable, argv, image.get(), reply.get(), process);
    if (spawned != 0) return cannot_start(executable, spawned);
    return std::unique_ptr<Started>(std::make_unique<Spawned>(std::move(process)));
}

// A reply as received: read straight into a buffer that is not zeroed first.
struct ReplyBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A reply as it arrives: the counts of its bytes in the outbox (see
// reply.h), each part copied from there as soon as it is counted, then the
// rest from the pipe. Each byte is copied once, into memory of the caller's
// own, so a reader that wrote the outbox again later would change nothing
// of the copy.
class Arriving {
public:
    explicit Arriving(Fd outbox, std::size_t outbox_bytes) : outbox_(std::move(outbox)), outbox_bytes_(outbox_bytes) {}

    // Reads what the pipe has now. Returns the bytes read (0 at its end, -1
    // with errno set on an error, EAGAIN when it has nothing yet, EBADMSG
    // when the reply cannot be one).
    ssize_t take(int pipe) {
        if (!last_) return take_count(pipe);
        if (received_.size == capacity_ && !grow(2 * capacity_)) return -1;
        const ssize_t n = ::read(pipe, received_.data.get() + received_.size, capacity_ - received_.size);
        if (n > 0) {
            received_.size += static_cast<std::size_t>(n);
            if (received_.size > kMaxReply) return malformed();
            decoder_.feed(received_.bytes());
        }
        return n;
    }
    // True once the last count is in and the reply ends with its last record.
    bool complete() const { return last_ && decoder_.ended(received_.bytes()); }
    std::size_t size() const { return received_.size; }
    // The reply decoded: most of it already is by now.
    ReadResult<Walk> decoded() { return decoder_.finish(received_.bytes()); }

private:
    ssize_t take_count(int pipe) {
        const ssize_t n = ::read(pipe, count_ + counted_, kOutboxCountBytes - counted_);
        if (n <= 0) return n;
        counted_ += static_cast<std::size_t>(n);
        if (counted_ < kOutboxCountBytes) return n;
        counted_ = 0;
        std::uint64_t count;
        std::memcpy(&count, count_, sizeof count);
        const bool last = (count & kOutboxLastCount) != 0;
        count &= ~kOutboxLastCount;
        if (count < received_.size || count > outbox_bytes_) return malformed();
        // Room for all the outbox can hold, and a pipe's worth past it; grown
        // by doubling past that. Its pages are mapped only as the reply fills them.
        if (capacity_ == 0 && !grow(outbox_bytes_ + kReplyBatchBytes)) return -1;
        while (received_.size < count) {
            const ssize_t got = ::pread(outbox_.get(), received_.data.get() + received_.size,
                                        static_cast<std::size_t>(count) - received_.size,
                                        static_cast<off_t>(received_.size));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return malformed();
            received_.size += static_cast<std::size_t>(got);
        }
        decoder_.feed(received_.bytes());
        last_ = last;
        return n;
    }
    bool grow(std::size_t capacity) {
        // One byte past the most a reply can hold tells a reply that is too long.
        capacity = std::min(capacity, kMaxReply + 1);
        if (capacity <= capacity_) {
            errno = EBADMSG;
            return false;
        }
        auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (received_.size > 0) std::memcpy(larger.get(), received_.data.get(), received_.size);
        received_.data = std::move(larger);
        capacity_ = capacity;
        return true;
    }
    static ssize_t malformed() {
        errno = EBADMSG;
        return -1;
    }

    Fd outbox_;
    std::size_t outbox_bytes_;
    std::uint8_t count_[kOutboxCountBytes] = {};
    std::size_t counted_ = 0;
    bool last_ = false;
    ReplyBytes received_;
    std::size_t capacity_ = 0;
    ReplyDecoder decoder_;
};

// The most a caller that comes to look after its reader closed the reply
// waits for the reader's status: it follows the reader's end at once.
constexpr std::chrono::seconds kStatusGrace{1};

// One start of a reader and the collection of its reply. `launcher_died`
// tells a read that failed because its launcher died under it.
ReadResult<Walk> read_once(std::span<const std::uint8_t> image, const ReaderOptions& options,
                           const std::string& executable, bool& launcher_died) {
    const bool resident = options.executable.empty();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return cannot_start(executable, errno);
    Fd reply(ends[0]);
    Fd reply_end(ends[1]);
    fcntl(reply.get(), F_SETPIPE_SZ, static_cast<int>(kReplyBatchBytes));  // fewer wake-ups; the default size works too
    // Only the caller's end waits without blocking; the reader's end is another open file.
    if (fcntl(reply.get(), F_SETFL, O_NONBLOCK) < 0) return cannot_start(executable, errno);

    const auto limit_ms = options.time_limit.count();
    const std::uint64_t memory = kReaderMemory + image.size();
    // The CPU-time limit stands behind the wall-clock one: a reader counts
    // the time it spent getting ready too, and were the two equal, a read
    // that never ends would be stopped by either, depending on the timing.
    const std::uint64_t cpu_seconds = static_cast<std::uint64_t>((limit_ms + 999) / 1000) + kCpuSecondsBehind;
    std::unique_ptr<Started> reader;
    Fd outbox;
    std::size_t outbox_bytes = 0;
    if (resident) {
        auto launched = ReaderLauncher::instance().start(executable, image, reply_end.get(), memory, cpu_seconds);
        if (!launched) return base::unexpected(std::move(launched).error());
        reader = std::make_unique<Launched>(launched->pid, Fd(launched->status), launched->launcher);
        outbox = Fd(launched->outbox);
        outbox_bytes = launched->outbox_bytes;
    } else {
        Fd image_fd(sealed_image_file(image));
        if (!image_fd.valid()) return cannot_start(executable, errno);
        auto spawned = spawn_reader(executable, image_fd, reply_end, std::to_string(memory),
                                    std::to_string(cpu_seconds));
        if (!spawned) return base::unexpected(std::move(spawned).error());
        reader = std::move(*spawned);
    }
    // Only the reader holds the write end now, so its exit ends the reply.
    reply_end.reset();

    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    const auto timed_out = [&] {
        reader->stop();
        return unsafe("the reader did not finish within " + std::to_string((limit_ms + 999) / 1000) + " s");
    };
    Arriving arriving(std::move(outbox), outbox_bytes);
    bool complete = false;
    // The next read's spare is made ready while this one's reader works: at
    // a count of its progress, when it has more to do.
    bool next_ready = !resident;
    for (bool open = true; open && !complete;) {
        // The deadline is judged only by a look at the reply that began past
        // it: a caller stopped for longer (a debugger, Ctrl-Z, a frozen
        // container) takes the reply its reader finished meanwhile.
        const auto looked = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - looked);
        pollfd ready{reply.get(), POLLIN, 0};
        const int woke =
            poll(&ready, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, kPollMilliseconds)));
        if (woke < 0 && errno != EINTR) {
            reader->stop();
            return unsafe("the reader's reply could not be received");
        }
        if (options.interrupted && options.interrupted()) {
            reader->stop();
            return fail("HDF5: the read was interrupted");
        }
        for (bool more = woke > 0; more;) {
            more = false;
            const ssize_t n = arriving.take(reply.get());
            if (n > 0) {
                more = true;
                continue;
            }
            if ((n == 0 || errno == EAGAIN) && arriving.complete()) {
                complete = true;
                break;
            }
            if (n == 0) open = false;
            if (n == 0 || errno == EAGAIN) {
                if (open && !next_ready) next_ready = ReaderLauncher::instance().prepare_next();
                break;
            }
            if (errno == EBADMSG) {
                reader->stop();
                return unsafe("the reader's reply is malformed");
            }
            if (errno != EINTR) {
                reader->stop();
                return unsafe("the reader's reply could not be received");
            }
            more = true;
        }
        if (!complete && open && looked >= deadline) return timed_out();
    }
    if (complete) {
        reader->release();
        if (resident) ReaderLauncher::instance().remember_reply(arriving.size());
        return arriving.decoded();
    }
    bool lost = false;
    const auto status = reader->status(std::max(deadline, std::chrono::steady_clock::now() + kStatusGrace), lost);
    if (lost) {
        launcher_died = reader->launcher_died();
        return unsafe("the reader's exit status was lost");
    }
    if (!status) return timed_out();
    if (WIFSIGNALED(*status)) return unsafe("the reader stopped on " + signal_name(WTERMSIG(*status)));
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        if (const auto limit = inherited_limit_failure(*status, memory, cpu_seconds)) return unsafe(*limit);
        return unsafe("the reader exited with status " + std::to_string(WEXITSTATUS(*status)));
    }
    return arriving.decoded();
}

}  // namespace

ReadResult<Walk> run_reader(std::span<const std::uint8_t> image, const ReaderOptions& options) {
    const std::string executable = options.executable.empty() ? default_reader_executable() : options.executable;
    for (int restart = 0;; ++restart) {
        bool launcher_died = false;
        auto result = read_once(image, options, executable, launcher_died);
        if (!launcher_died || restart == kLauncherRestarts) return result;
    }
}

}  // namespace measurement::hdf5
