#include "process_tree.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace measurement::hdf5::testing {

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return children;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + entry->d_name + "/children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    closedir(dir);
    return children;
}

}  // namespace measurement::hdf5::testing
