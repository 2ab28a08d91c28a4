#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vosk::platform {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "an unusual kind of file";
}

RegularFileRead not_regular(mode_t mode) {
    RegularFileRead result;
    result.status = RegularFileRead::Status::not_regular;
    result.kind = kind_of(mode);
    return result;
}

}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t limit, Links links) {
    RegularFileRead result;
    struct stat info {};
    const bool follow = links == Links::follow;
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        if (errno == ENOENT) result.status = RegularFileRead::Status::missing;
        return result;
    }
    if (!S_ISREG(info.st_mode)) return not_regular(info.st_mode);
    // Non-blocking, in case a FIFO took the file's place since the look.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT) result.status = RegularFileRead::Status::missing;
        if (errno == ELOOP && !follow) return not_regular(S_IFLNK);
        return result;
    }
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return not_regular(info.st_mode);
    }
    if (std::uint64_t(info.st_size) > limit) {
        ::close(fd);
        result.status = RegularFileRead::Status::too_large;
        return result;
    }
    // One byte past the bound tells a file that grew since the look.
    std::string bytes(std::min<std::size_t>(std::size_t(info.st_size), limit) + 1, '\0');
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += std::size_t(n);
        if (done == bytes.size() && done <= limit) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    ::close(fd);
    if (!ok) return result;
    if (done > limit) {
        result.status = RegularFileRead::Status::too_large;
        return result;
    }
    bytes.resize(done);
    result.status = RegularFileRead::Status::read;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace vosk::platform
