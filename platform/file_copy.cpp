/*
 * Copies a regular file piece by piece and answers how much room a copy needs and has. The copy
 * opens and checks the source, then feeds an AtomicFileWriter, so a cancelled or failed copy
 * leaves no temp and the old target in place. The space functions are separate:
 * copy_file_in_pieces() does not call them, so a caller checks space_problem() first.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;

bool all_zero(const char* bytes, std::size_t size) {
    // Compares the piece with itself shifted by one byte: if the first byte is zero and each byte
    // equals the next, all are zero.
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

class Source {
public:
    ~Source() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

// Rounds up: 1 byte gives "1 MB" and 1048577 bytes give "2 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

bool copy_file_in_pieces(const fs::path& source, const fs::path& target, std::string& error,
                         const CopyControl* control, const std::string& suffix) {
    Source in;
    // Not blocking: a FIFO planted under the name must not hang the open.
    in.fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0) {
        error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one that is read.
    if (::fstat(in.fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);

    AtomicFileWriter out(target, suffix);
    if (!out.open(&error)) return false;
    const std::unique_ptr<char[]> piece(new char[kCopyPiece]);
    for (;;) {
        if (control && control->cancel && control->cancel->load()) {
            error = "cancelled";
            return false;
        }
        const ssize_t n = ::read(in.fd, piece.get(), kCopyPiece);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        const auto size = static_cast<std::size_t>(n);
        // Only a piece that is zero throughout becomes a hole; a single other byte makes the whole
        // piece be written.
        const bool written = all_zero(piece.get(), size) ? out.skip(size, &error) : out.write(piece.get(), size, &error);
        if (!written) return false;
        if (control && control->progress) control->progress(size);
    }
    if (!out.commit(&error)) return false;
    std::error_code ec;
    const auto written = fs::last_write_time(source, ec);
    // A time that cannot be read or set does not fail the copy.
    if (!ec) fs::last_write_time(target, written, ec);
    return true;
}

std::uint64_t bytes_to_copy(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // st_blocks counts units of 512 bytes: a 10 MiB file with 2048 blocks needs 1 MiB.
    const auto allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    return allocated < size ? allocated : size;
}

std::optional<std::uint64_t> free_space(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    if (ec) p.clear();
    // Climbs until a folder exists, since the target folder may not have been created yet; the
    // root is its own parent and ends the climb.
    while (!p.empty()) {
        const fs::file_status status = fs::status(p, ec);
        if (!ec && fs::exists(status)) break;
        const fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    if (p.empty()) return std::nullopt;
    // `available` is what this user may use, quotas and reserved blocks honoured.
    const fs::space_info space = fs::space(p, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

std::string space_problem(const fs::path& folder, std::uint64_t needed) {
    const std::optional<std::uint64_t> free = free_space(folder);
    if (!free || *free >= needed) return {};
    return "Not enough free space: the copy needs " + megabytes(needed) + " and " + megabytes(*free) + " is free.";
}

}  // namespace vosk::platform
