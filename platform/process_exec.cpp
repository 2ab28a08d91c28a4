#include "platform/process_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace vosk::platform {
namespace {

void mark_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Libraries and streams open descriptors without O_CLOEXEC; marking them all
// here is the one place that covers every one of them.
void close_descriptors_on_exec() {
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
        mark_close_on_exec(static_cast<int>(fd));
    }
    ::closedir(folder);
}

}  // namespace

void replace_process(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    close_descriptors_on_exec();
    ::execv(program.c_str(), argv.data());
}

}  // namespace vosk::platform
