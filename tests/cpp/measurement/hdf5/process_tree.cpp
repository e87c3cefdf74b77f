/*
 * Reads the process tree from /proc for the tests using raw system calls: whole files and link
 * targets are read, children are gathered from the children file of every thread, and the state
 * letter is taken from the stat line. An open, read or parse failure gives an empty answer rather
 * than an error, because the process may end while it is being looked at.
 */
#include "process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace measurement::hdf5::testing {

// Reads the file in 4096-byte chunks until read returns zero. An interrupted read is retried. Any
// other read error throws away the text read so far, so a file cut short by the process's end is
// never taken as whole.
std::optional<std::string> proc_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

std::optional<std::string> proc_link(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink does not add a terminating NUL. A result that fills the whole buffer may have been
    // truncated, so that case is refused along with an empty or failed read.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return children;
    // A listing cut short by the process's end gives the children seen so far.
    while (dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries, which are not threads.
        if (entry->d_name[0] == '.') continue;
        const auto list = proc_file(tasks + "/" + entry->d_name + "/children");
        if (!list) continue;
        const char* at = list->data();
        const char* const end = at + list->size();
        while (at < end) {
            pid_t child = 0;
            const auto [next, error] = std::from_chars(at, end, child);
            if (error == std::errc()) children.push_back(child);
            // from_chars accepts no leading whitespace, so at a separator it makes no progress and
            // the cursor steps one byte instead. For example, "12 34\n" gives 12, skips the space,
            // gives 34, then skips the newline.
            at = next == at ? at + 1 : next;
        }
    }
    closedir(dir);
    return children;
}

std::optional<char> state_of(pid_t pid) {
    const auto stat = proc_file("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) S ...": the name may hold spaces and parentheses of its own.
    const std::size_t name_end = stat ? stat->rfind(')') : std::string::npos;
    // In "1 (a b) S 0", rfind finds the last ')' at index 6 and the state letter sits two bytes
    // later at index 8. A line that ends before that index gives nothing.
    if (name_end == std::string::npos || name_end + 2 >= stat->size()) return std::nullopt;
    return (*stat)[name_end + 2];
}

bool is_running(pid_t pid) {
    const auto state = state_of(pid);
    // Z marks a zombie, and X and x mark a dead process. Any other letter counts as running,
    // including sleeping or stopped.
    return state && *state != 'Z' && *state != 'X' && *state != 'x';
}

std::string executable_of(pid_t pid) {
    return proc_link("/proc/" + std::to_string(pid) + "/exe").value_or("");
}

}  // namespace measurement::hdf5::testing
