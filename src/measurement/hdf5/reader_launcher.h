// The caller's handle on its resident reader launcher (see
// walk/launcher.h): started on first use, kept for the life of the process,
// started again when it has died. A process forked from this one lets go of
// the launcher at the fork itself (and starts its own when it reads), so
// that the launcher ends with the process that started it. Shared by all
// threads; a request holds its lock only while the image is handed to a
// reader.
//
// The descriptors it keeps between reads (the launcher's socket and process
// descriptor, an offer taken ahead) are the program's to close: each is
// checked to be still the one opened here before it is used, and when the
// program has closed one (and perhaps opened its own under its number) all
// are let go of without touching the program's, and a new launcher serves
// the read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "measurement/hdf5/child_process.h"
#include "measurement/hdf5/held_descriptor.h"
#include "measurement/hdf5/launcher_protocol.h"
#include "measurement/model/read_error.h"

namespace measurement::hdf5 {

// A reader that has its image: its process id, the read end of the pipe its
// wait status comes through once the launcher has reaped it, and its outbox
// (see launcher_protocol.h); the caller closes both.
struct LaunchedReader {
    pid_t pid = -1;
    int status = -1;
    int outbox = -1;
    std::size_t outbox_bytes = 0;
    // Which of this process's launchers forked it (see `gone`).
    std::uint64_t launcher = 0;
};

class ReaderLauncher {
public:
    // The one launcher of this process.
    static ReaderLauncher& instance();

    // Hands the image (in the spare's inbox, or a sealed memory file when it
    // does not fit) and the write end of the reply pipe (the caller keeps
    // its copy) to a reader of `executable`'s launcher: the spare it has
    // ready, or a fresh one. `address_space` is the reader's without its
    // boxes.
    ReadResult<LaunchedReader> start(const std::string& executable, std::span<const std::uint8_t> image, int reply,
                                     std::uint64_t address_space, std::uint64_t cpu_seconds);

    // The size of a reply, so that the next spares' outboxes can hold one
    // like it.
    void remember_reply(std::size_t bytes);

    // Takes the next spare's offer if it has come and maps its inbox, so
    // that the next read only copies its image there: a caller calls it
    // while its reader works. Never waits; false while there is an offer
    // still to come.
    bool prepare_next();

    // Kills a reader that is still running; its status follows as usual.
    void stop(pid_t reader);

    // Whether launcher `launcher` (a LaunchedReader's) is gone: replaced
    // already, or found ended within a moment's wait (then reaped and let
    // go of, so that the next read starts another). A caller asks when its
    // reader's status pipe closed without a status, which only the
    // launcher's end does.
    bool gone(std::uint64_t launcher);

    // The launcher's process id, or -1 when none is running (for tests).
    pid_t pid();

private:
    ReaderLauncher() = default;
    bool connect(const std::string& executable, int& error);
    void discard();
    // Lets go of every kept descriptor, and of the launcher, once one of
    // them is no longer the one opened here; true when they all still are.
    bool still_held();
    bool launcher_ended();
    bool request(LaunchKind kind, std::int64_t reader);
    void drop_prepared();
    void unmap_used_inboxes();
    // Why the launcher could not be asked for a reader: how it ended when it
    // has (waited for briefly), else that it stopped answering.
    std::string launcher_end();
    // At a fork: the parent holds the lock across it; the child lets go of
    // everything of its parent's launcher.
    static void before_fork();
    static void after_fork_in_parent();
    static void after_fork_in_child();

    // An offer taken ahead of the read it is for, with its inbox mapped for
    // writing (null when it could not be).
    struct Prepared {
        LaunchOffer offer;
        int fds[kOfferDescriptors] = {-1, -1, -1, -1};
        FileIdentity identities[kOfferDescriptors];
        std::uint8_t* inbox = nullptr;
    };

    std::mutex mutex_;
    ChildProcess launcher_;
    // Counts the launchers started, naming the one running.
    std::uint64_t generation_ = 0;
    int socket_ = -1;
    FileIdentity socket_identity_;
    // An offer was asked for and has not been received yet: each request
    // but `Stop` is answered by exactly one offer.
    bool offer_pending_ = false;
    std::optional<Prepared> prepared_;
    // The inboxes of spares handed an image, still mapped here: unmapped
    // later, off the path of their reads.
    static constexpr int kUsedInboxes = 2;
    std::uint8_t* used_inboxes_[kUsedInboxes] = {};
    std::size_t used_inbox_bytes_[kUsedInboxes] = {};
    std::string executable_;
    // The sizes of the last few images and replies, which the next spare's
    // boxes are made to hold: files read in turn take turns being the
    // largest.
    static constexpr std::size_t kRecentReads = 8;
    std::size_t recent_images_[kRecentReads] = {};
    std::size_t recent_replies_[kRecentReads] = {};
    std::size_t next_image_ = 0;
    std::size_t next_reply_ = 0;
};

}  // namespace measurement::hdf5
