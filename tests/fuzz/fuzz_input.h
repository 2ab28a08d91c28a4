#pragma once

// Helpers shared by the fuzz targets: a reader that takes typed values off
// the front of the input (zero when it runs out) and a scratch folder per
// process for parsers that read files, removed when the process ends and
// by a later process when it could not be.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vosk::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T) && pos_ < size_; ++i) {
            value = static_cast<T>(value | (static_cast<T>(data_[pos_++]) << (8 * i)));
        }
        return value;
    }
    std::span<const std::uint8_t> rest() const { return {data_ + pos_, size_ - pos_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Where scratch folders go: memory-backed when the system has /dev/shm, so
// that targets whose parsers sync what they write are not held up by a disk.
inline std::filesystem::path scratch_root() {
    if (::access("/dev/shm", W_OK | X_OK) == 0 && std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A crash or a time-out ends a process before it can remove its folder.
// Folders are named "vosk-fuzz-<process id>-XXXXXX"; one whose process is
// gone is removed, and so is one of the older unnumbered form that nobody
// touched for an hour. Only this user's own folders, never through a link.
inline void remove_stale_scratch(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "vosk-fuzz-";
        // The mod folder target once kept its own "vosk-mod-folder-fuzz-<process id>".
        constexpr std::string_view mod_prefix = "vosk-mod-folder-fuzz-";
        const bool mod_folder = name.rfind(mod_prefix, 0) == 0;
        if (name.rfind(prefix, 0) != 0 && !mod_folder) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const std::string rest = mod_folder ? name.substr(mod_prefix.size()) + "-" : name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        bool stale = false;
        if (dash != std::string::npos && dash > 0 && rest.find_first_not_of("0123456789") == dash) {
            const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
            stale = pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else if (dash == std::string::npos && rest.size() == 6) {
            stale = std::time(nullptr) - st.st_mtime > 3600;
        }
        std::error_code ignored;
        if (stale) fs::remove_all(it->path(), ignored);
    }
}

// One folder for the whole run of this process, removed at exit.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path root = scratch_root();
        remove_stale_scratch(root);
        if (root != std::filesystem::temp_directory_path()) remove_stale_scratch(std::filesystem::temp_directory_path());
        std::string pattern = (root / ("vosk-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::path made = pattern;
        static struct Remover {
            std::filesystem::path path;
            ~Remover() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } remover{made};
        return made;
    }();
    return folder;
}

// The input as a file of the scratch folder. Plain system calls: a file
// stream's set-up costs more than the write for the small inputs of most
// targets. A scratch file that cannot be written ends the run, since the
// target would test nothing.
inline std::filesystem::path write_scratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = scratch_folder() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) std::abort();
    return path;
}

}  // namespace vosk::fuzz
