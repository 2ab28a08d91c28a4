/*
 * Gives the synchronisation access to a cloud file that is an ordinary file on disk. The functions
 * file_transport builds each hold their own copy of the path; confirm stays empty, so an upload
 * reads back once. confirm_readback is the patient alternative, repeating any given read function
 * until the content settles or time runs out.
 */
#include "profiles/zorvik/cloud/transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "profiles/zorvik/cloud/save_file_routines.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

// In place, never through a link: the storage client sees one file whose
// content changes. The descriptor is synced before the close is checked.
void write_in_place(const fs::path& path, const Bytes& bytes) {
    refuse_symbolic_link(path);
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw fs::filesystem_error("create_directories", path.parent_path(), ec);
    }
    // O_TRUNC empties the file at once, so a failure from here on leaves it short. O_NOFOLLOW
    // makes the open fail if a link took the file's place after the check above.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("Cannot finish writing the save file.");
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers 6
        // from offset 4. A result of 0 counts as failure, so the loop cannot spin.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) throw std::runtime_error("Cannot finish writing the save file.");
}

}  // namespace

Transport file_transport(const fs::path& path) {
    Transport transport;
    transport.read = [path]() -> std::optional<Bytes> {
        std::error_code ec;
        // exists() follows links, so a link to nothing is reported as not found and needs the
        // check below.
        const bool found = fs::exists(path, ec);
        if (ec) throw fs::filesystem_error("exists", path, ec);
        if (!found) {
            // A dangling link is still a link, and no absent file.
            refuse_symbolic_link(path);
            return std::nullopt;
        }
        return read_save_file(path);
    };
    transport.write = [path](const Bytes& bytes) { write_in_place(path, bytes); };
    transport.reachable = [path] {
        std::error_code ec;
        return !path.has_parent_path() || fs::is_directory(path.parent_path(), ec);
    };
    return transport;
}

std::optional<Bytes> confirm_readback(const std::function<std::optional<Bytes>()>& read, const Bytes& expected,
                                      const std::optional<Bytes>& previous,
                                      const std::function<void(int milliseconds)>& sleep,
                                      const ReadbackClock& clock) {
    const auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
    // The pauses add up to 9 seconds, leaving 3 for the reads. The limit is tested only before a
    // pause, so the last attempt can end after it.
    const auto deadline = now() + std::chrono::seconds(12);
    std::optional<Bytes> result;
    for (int pause : {0, 250, 750, 1500, 2500, 4000}) {
        if (now() >= deadline) break;
        if (sleep) sleep(pause);
        else std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        try {
            // When the read throws, result keeps what an earlier attempt saw.
            result = read();
        } catch (const std::exception&) {
            continue;
        }
        if (result && *result == expected) return result;
        // Content that is neither the new nor the previous one, including a file that vanished,
        // ends the wait at once; the caller has to compare.
        if (result.has_value() != previous.has_value() || (result && *result != *previous)) return result;
    }
    return result;
}

}  // namespace zorvik::cloud
