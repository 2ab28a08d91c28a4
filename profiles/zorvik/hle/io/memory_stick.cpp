/*
 * Turns guest path text into a host path below a root folder and does positioned IO on the regular
 * file opened there. confined_host_path walks the path one component at a time, following links
 * itself, and checks containment once the walk is done. MemoryStickFile::open takes a host path
 * and yields an object that owns its descriptor until it is moved from or destroyed. Reads and
 * writes take explicit offsets and loop over partial transfers, so a short count means end of file
 * or an error.
 */
#include "profiles/zorvik/hle/io/memory_stick.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik {

namespace {

namespace fs = std::filesystem;

// As many links as the host itself follows in one lookup.
constexpr int max_links = 40;

// Puts the target's components ahead of those still waiting, in order: with x pending, a target of
// ../b leaves .., b, x. relative_path drops the root, so the caller has to handle an absolute
// target's root itself.
void push_components_front(std::deque<std::string>& pending, const fs::path& target) {
    std::vector<std::string> parts;
    for (const fs::path& part : target.relative_path()) {
        parts.push_back(part.string());
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// Component-wise, so /ms0 does not count /ms0x as inside.
bool inside(const fs::path& candidate, const fs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        // The end test comes first because a candidate shorter than root runs out here and must
        // not be dereferenced.
        if (c == candidate.end() || *c != *r) {
            return false;
        }
    }
    return true;
}

// A path such as /ms0/ iterates with an empty last component, which inside() would fail to match.
// The has_relative_path test stops the loop at /, whose parent is itself.
fs::path without_trailing_separator(fs::path p) {
    while (!p.has_filename() && p.has_relative_path()) {
        p = p.parent_path();
    }
    return p;
}

}  // namespace

std::optional<fs::path> confined_host_path(const fs::path& root, std::string_view guest_path) {
    // The host's system calls end a name at its first zero byte, so a
    // component such as "..\0x" would reach them as "..".
    if (root.empty() || guest_path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path absolute_root = fs::absolute(root, ec);
    if (ec) {
        return std::nullopt;
    }
    // Links in the root are resolved too, because the walk below yields physical paths and
    // inside() compares them name by name. The weak form accepts a root that does not exist yet.
    const fs::path base = without_trailing_separator(fs::weakly_canonical(absolute_root, ec));
    if (ec || base.empty()) {
        return std::nullopt;
    }

    // The guest's own dot-dot never climbs above the device root.
    std::deque<std::string> pending;
    std::size_t begin = 0;
    // Both slash kinds separate, and empty parts drop out: a//..\b gives a, nothing, dot-dot, b
    // and leaves only b. The last pass sets begin to size + 1, which ends the loop; empty text
    // leaves nothing pending, so the result is base.
    while (begin <= guest_path.size()) {
        std::size_t end = guest_path.find_first_of("/\\", begin);
        if (end == std::string_view::npos) {
            end = guest_path.size();
        }
        const std::string_view part = guest_path.substr(begin, end - begin);
        if (part == "..") {
            if (!pending.empty()) {
                pending.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            pending.emplace_back(part);
        }
        begin = end + 1;
    }

    fs::path current = base;
    int links = 0;
    // Each pass consumes one component, and a link puts its target's components back in front, so
    // links inside targets are resolved by the same steps.
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // current never holds a link, so its parent is the physical one.
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        struct stat st {};
        // A failed lstat counts as an ordinary name, which lets the path of a file still to be
        // created resolve.
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // Counted over the whole path, so two links that point at each other end at the 41st
            // step instead of looping forever.
            if (++links > max_links) {
                return std::nullopt;
            }
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) {
                return std::nullopt;
            }
            // A relative target continues from current, which is still the folder holding the link
            // because next was not taken over.
            if (target.is_absolute()) {
                current = target.root_path();
            }
            push_components_front(pending, target);
            continue;
        }
        current = std::move(next);
    }
    // Checked only at the end: a link may lead outside on the way as long as the final path is
    // back inside.
    if (!inside(current, base)) {
        return std::nullopt;
    }
    return current;
}

std::optional<MemoryStickFile> MemoryStickFile::open(const fs::path& path, Mode mode) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode.write) {
        // Read and write rather than write only, so read_at also works on a file opened for
        // writing.
        flags |= O_RDWR;
        if (mode.create) {
            flags |= O_CREAT;
        }
        if (mode.truncate) {
            flags |= O_TRUNC;
        }
        if (mode.append) {
            flags |= O_APPEND;
        }
    } else {
        flags |= O_RDONLY;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // Needed even after a successful open, since a folder can be opened for reading. Asking the
    // descriptor describes the very object that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Non-blocking only so that opening a pipe cannot hang; regular files
    // ignore it, but reads and writes should not see it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return MemoryStickFile(fd, mode.write && mode.append);
}

MemoryStickFile::MemoryStickFile(MemoryStickFile&& other) noexcept : fd(other.fd), append_mode(other.append_mode) {
    // The -1 marks other as empty, so its destructor does not close the descriptor now owned here.
    other.fd = -1;
}

MemoryStickFile& MemoryStickFile::operator=(MemoryStickFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then forget it.
    if (this != &other) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = other.fd;
        append_mode = other.append_mode;
        other.fd = -1;
    }
    return *this;
}

MemoryStickFile::~MemoryStickFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::optional<std::uint64_t> MemoryStickFile::size() const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t MemoryStickFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::uint64_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        // off_t is signed, so a larger offset would turn negative in the cast.
        if (at > static_cast<std::uint64_t>(INT64_MAX)) {
            break;
        }
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and a negative value an error; both keep the bytes already
        // read.
        if (n <= 0) {
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

MemoryStickFile::WriteResult MemoryStickFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
    WriteResult result;
    while (result.written < data.size()) {
        const std::uint64_t at = offset + result.written;
        if (!append_mode && at > static_cast<std::uint64_t>(INT64_MAX)) {
            result.error = EFBIG;
            break;
        }
        const std::uint8_t* from = data.data() + result.written;
        const std::size_t count = data.size() - result.written;
        // Append mode leaves the position to the host, so offset plays no part there.
        const ssize_t n = append_mode ? ::write(fd, from, count) : ::pwrite(fd, from, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
            break;
        }
        // No progress without an error would otherwise repeat forever.
        if (n == 0) {
            result.error = EIO;
            break;
        }
        result.written += static_cast<std::uint64_t>(n);
    }
    return result;
}

}  // namespace zorvik
