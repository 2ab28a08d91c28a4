#include "profiles/zorvik/game/small_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::game {

std::optional<std::string> read_small_text_file(const std::filesystem::path& path, std::uintmax_t limit) {
    // Opened without blocking and checked on the open file, so a FIFO put in
    // the file's place after any earlier look cannot hold the game.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= limit) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The file may have shrunk since its size was taken; keep what was read.
        bytes.resize(got);
        text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

}  // namespace zorvik::game
