#include "measurement/hdf5/reader_launcher.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "measurement/hdf5/descriptor_message.h"
#include "measurement/hdf5/image_file.h"
#include "measurement/hdf5/spawn_quiet.h"
#include "measurement/hdf5/status_pipe.h"

namespace measurement::hdf5 {

namespace {

// A launcher that does not answer within this long is taken for dead.
constexpr int kAnswerMilliseconds = 10'000;
// A launcher that died is replaced, and a spare that died before it was
// handed its image is passed over, within this many tries of one read.
constexpr int kStartAttempts = 3;
// How long a launcher or spare found gone may take to be reaped, so that
// the message can say how it ended.
constexpr std::chrono::milliseconds kEndedWait{1000};

// How a spare that could not take its image ended: its status comes on its
// status pipe once the launcher has reaped it.
std::string spare_end(int status_pipe) {
    const auto piped = read_piped_status(status_pipe, std::chrono::steady_clock::now() + kEndedWait);
    return piped.status ? std::string(kEndedEarly) + ", " + describe_end(*piped.status) : std::string(kEndedEarly);
}

// The next spare's boxes are wished this much larger than the largest
// recent image and reply, so that a run of similar files fits them.
template <std::size_t N>
std::size_t wish(const std::size_t (&recent)[N]) {
    const std::size_t largest = *std::max_element(recent, recent + N);
    return largest + largest / 4;
}

// Why a read could not take its offer when this process had no descriptor
// slot free for all it carries; the launcher itself is well.
constexpr const char* kOfferCutShort =
    "Too many open files (the reader launcher's offer arrived without all of its descriptors)";

// The next offer, with its descriptors: 0, EMFILE when its descriptors were
// cut short, or another value when the launcher is gone or silent.
int receive_offer(int socket, LaunchOffer& offer, int (&fds)[kOfferDescriptors], int& count) {
    pollfd ready{socket, POLLIN, 0};
    int woke;
    do {
        woke = poll(&ready, 1, kAnswerMilliseconds);
    } while (woke < 0 && errno == EINTR);
    if (woke <= 0) return ETIMEDOUT;
    const ssize_t n = receive_message(socket, &offer, sizeof offer, fds, kOfferDescriptors, count);
    if (n == static_cast<ssize_t>(sizeof offer)) return 0;
    return n < 0 && errno == EMFILE ? EMFILE : EPIPE;
}

void close_all(const int* fds, int count) {
    for (int i = 0; i < count; ++i) close(fds[i]);
}

}  // namespace

ReaderLauncher& ReaderLauncher::instance() {
    // Never destroyed: at exit the socket closes with the process, and the
    // launcher, seeing it close, stops its readers and ends.
    static ReaderLauncher* launcher = [] {
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return new ReaderLauncher();
    }();
    return *launcher;
}

void ReaderLauncher::before_fork() { instance().mutex_.lock(); }

void ReaderLauncher::after_fork_in_parent() { instance().mutex_.unlock(); }

void ReaderLauncher::after_fork_in_child() {
    // The connection, the offer and the inboxes are copies of the parent's:
    // closed and unmapped here, so that the launcher sees its socket close
    // when the parent ends, whatever this process goes on to do. The
    // launcher is not this process's child: its descriptor goes unused.
    // Numbers the parent's program closed and reused are its own here too:
    // only what is still the library's is closed.
    ReaderLauncher& self = instance();
    self.drop_prepared();
    self.unmap_used_inboxes();
    close_if_still(self.socket_, self.socket_identity_);
    self.offer_pending_ = false;
    self.launcher_.close();
    self.mutex_.unlock();
}

bool ReaderLauncher::connect(const std::string& executable, int& error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return false;
    }
    char* const argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("--launcher"), nullptr};
    error = spawn_quiet(executable, argv, ends[1], -1, launcher_);
    close(ends[1]);
    if (error != 0) {
        // A launcher started but not held ends as its socket closes here.
        close(ends[0]);
        return false;
    }
    socket_ = ends[0];
    socket_identity_ = identify(socket_);
    executable_ = executable;
    offer_pending_ = false;
    ++generation_;
    return true;
}

void ReaderLauncher::drop_prepared() {
    if (!prepared_) return;
    if (prepared_->inbox != nullptr) munmap(prepared_->inbox, prepared_->offer.inbox_bytes);
    for (int i = 0; i < kOfferDescriptors; ++i) close_if_still(prepared_->fds[i], prepared_->identities[i]);
    prepared_.reset();
}

void ReaderLauncher::unmap_used_inboxes() {
    for (int i = 0; i < kUsedInboxes; ++i) {
        if (used_inboxes_[i] != nullptr) munmap(used_inboxes_[i], used_inbox_bytes_[i]);
        used_inboxes_[i] = nullptr;
    }
}

void ReaderLauncher::discard() {
    drop_prepared();
    unmap_used_inboxes();
    close_if_still(socket_, socket_identity_);
    offer_pending_ = false;
    launcher_.stop();
}

bool ReaderLauncher::still_held() {
    const bool launcher_held = !launcher_.valid() || launcher_.ours();
    bool held = launcher_held && (socket_ < 0 || still_names(socket_, socket_identity_));
    for (int i = 0; held && prepared_ && i < kOfferDescriptors; ++i) {
        held = still_names(prepared_->fds[i], prepared_->identities[i]);
    }
    if (held) return true;
    // The launcher is found again by its id and start time if it is still
    // this process's child, so that it is stopped and reaped rather than
    // left a zombie; otherwise its number is the program's, and forgotten.
    if (!launcher_held) (void)launcher_.hold_again();
    discard();
    return false;
}

bool ReaderLauncher::launcher_ended() {
    // An offer it sent before it died may still be waiting on the socket,
    // for a spare that died with it.
    std::optional<int> status;
    return launcher_.valid() && launcher_.reap(status);
}

std::string ReaderLauncher::launcher_end() {
    if (!launcher_.wait_ended(kEndedWait)) return "the reader launcher did not answer";
    std::optional<int> status;
    (void)launcher_.reap(status);
    return status ? std::string(kEndedEarly) + ", " + describe_end(*status) : std::string(kEndedEarly);
}

bool ReaderLauncher::gone(std::uint64_t launcher) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!still_held() || launcher != generation_ || !launcher_.valid()) return true;
    if (!launcher_.wait_ended(kEndedWait)) return false;
    discard();
    return true;
}

bool ReaderLauncher::request(LaunchKind kind, std::int64_t reader) {
    const LaunchRequest message{kind, 0, reader, wish(recent_images_), wish(recent_replies_)};
    return send_message(socket_, &message, sizeof message, nullptr, 0);
}

bool ReaderLauncher::prepare_next() {
    std::lock_guard<std::mutex> lock(mutex_);
    unmap_used_inboxes();
    // Called at each sign of the reader's progress: the kept descriptors
    // are looked at only when there is an offer to take.
    if (prepared_ || !offer_pending_ || socket_ < 0 || !still_held()) return true;
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) return false;
    Prepared next;
    int count = 0;
    if (receive_message(socket_, &next.offer, sizeof next.offer, next.fds, kOfferDescriptors, count) !=
        static_cast<ssize_t>(sizeof next.offer)) {
        // Cut short for want of descriptors, the offer is lost but the
        // launcher is well: the next read asks again. Otherwise the
        // launcher is gone, and the next read starts another.
        if (errno == EMFILE) {
            offer_pending_ = false;
        } else {
            discard();
        }
        return true;
    }
    offer_pending_ = false;
    if (next.offer.reader <= 0 || count != kOfferDescriptors) {
        close_all(next.fds, count);  // the next read asks again, and reports what fails
        return true;
    }
    for (int i = 0; i < kOfferDescriptors; ++i) next.identities[i] = identify(next.fds[i]);
    void* inbox = mmap(nullptr, next.offer.inbox_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                       next.fds[2], 0);
    if (inbox != MAP_FAILED) next.inbox = static_cast<std::uint8_t*>(inbox);
    prepared_ = next;
    return true;
}

void ReaderLauncher::remember_reply(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    recent_replies_[next_reply_++ % kRecentReads] = bytes;
}

ReadResult<LaunchedReader> ReaderLauncher::start(const std::string& executable, std::span<const std::uint8_t> image,
                                                 int reply, std::uint64_t address_space, std::uint64_t cpu_seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)still_held();
    recent_images_[next_image_++ % kRecentReads] = image.size();
    int image_file = -1;  // made only for an image larger than the inbox offered
    const auto close_image = [&image_file] {
        if (image_file >= 0) close(image_file);
    };
    // What kept the last try from handing the image over.
    std::string why;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (socket_ < 0 || executable_ != executable || launcher_ended()) {
            discard();
            int error = 0;
            if (!connect(executable, error)) {
                why = spawn_failure(error);
                break;
            }
        }
        LaunchOffer offer;
        int fds[kOfferDescriptors];
        int count = 0;
        std::uint8_t* mapped_inbox = nullptr;
        if (prepared_) {
            offer = prepared_->offer;
            std::copy(prepared_->fds, prepared_->fds + kOfferDescriptors, fds);
            count = kOfferDescriptors;
            mapped_inbox = prepared_->inbox;
            prepared_.reset();
        } else {
            const bool asked = offer_pending_ || request(LaunchKind::Want, 0);
            offer_pending_ = true;
            const int received = asked ? receive_offer(socket_, offer, fds, count) : EPIPE;
            if (received == EMFILE) {
                offer_pending_ = false;
                why = kOfferCutShort;
                break;
            }
            if (received != 0) {
                why = launcher_end();
                discard();
                continue;
            }
            offer_pending_ = false;
            if (offer.reader <= 0 || count != kOfferDescriptors) {
                close_all(fds, count);
                why = std::strerror(offer.reader < 0 ? static_cast<int>(-offer.reader) : EPROTO);
                break;
            }
        }
        if (mapped_inbox != nullptr) {
            // Unmapped by a later call; here only when there is no room left.
            if (used_inboxes_[kUsedInboxes - 1] != nullptr) unmap_used_inboxes();
            const int slot = used_inboxes_[0] == nullptr ? 0 : 1;
            used_inboxes_[slot] = mapped_inbox;
            used_inbox_bytes_[slot] = static_cast<std::size_t>(offer.inbox_bytes);
        }
        const int link = fds[0], status = fds[1], inbox = fds[2], outbox = fds[3];
        ReadRequest read{address_space + offer.inbox_bytes + offer.outbox_bytes, cpu_seconds, image.size(), 0};
        if (image.size() <= offer.inbox_bytes) {
            if (mapped_inbox != nullptr) {
                if (!image.empty()) std::memcpy(mapped_inbox, image.data(), image.size());
            } else if (!write_at_start(inbox, image)) {
                why = std::strerror(errno);
                close_all(fds, count);
                break;
            }
        } else {
            if (image_file < 0 && (image_file = sealed_image_file(image)) < 0) {
                why = std::strerror(errno);
                close_all(fds, count);
                break;
            }
            read.image_attached = 1;
        }
        // The image goes to the spare directly; one that died before it
        // could take it is passed over.
        const int passed[kReadDescriptorsMax] = {reply, image_file};
        const bool handed = send_message(link, &read, sizeof read, passed, 1 + static_cast<int>(read.image_attached));
        close(link);
        close(inbox);
        if (!handed) {
            why = spare_end(status);
            close(status);
            close(outbox);
            continue;
        }
        close_image();
        const auto pid = static_cast<pid_t>(offer.reader);
        // The launcher readies the next spare while this one reads. If it
        // has died, so has this reader (its status then tells no more), and
        // the next read starts another launcher.
        if (request(LaunchKind::Taken, pid)) {
            offer_pending_ = true;
        } else {
            discard();
        }
        return LaunchedReader{pid, status, outbox, static_cast<std::size_t>(offer.outbox_bytes), generation_};
    }
    close_image();
    return fail("HDF5: cannot start the reader " + executable + ": " + why);
}

void ReaderLauncher::stop(pid_t reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!still_held() || socket_ < 0) return;
    if (!request(LaunchKind::Stop, reader)) discard();
}

pid_t ReaderLauncher::pid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return still_held() && launcher_.valid() ? launcher_.pid() : -1;
}

}  // namespace measurement::hdf5
