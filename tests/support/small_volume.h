#pragma once

// A volume of a given size for tests of free-space checks: the body runs in
// a forked child with a user and mount namespace of its own, where a tmpfs
// of that size is mounted over `folder` (nothing outside the child sees it).

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace vosk::testing {

inline constexpr int kNoSmallVolume = 77;

// The body's exit code (0 when it returned true), or kNoSmallVolume when the
// system allows no such namespace.
inline int run_on_small_volume(const std::filesystem::path& folder, std::size_t bytes,
                               const std::function<bool()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoSmallVolume);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        std::filesystem::create_directories(folder);
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) ::_exit(kNoSmallVolume);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vosk::testing
