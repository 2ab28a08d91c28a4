/*
 * Replaces, moves and removes files in steps that are each checked, so a failure at one step
 * leaves the target alone. AtomicFileWriter goes from open() through write(), skip() and
 * write_at() to finish() and commit(), and most failures run through fail(), which drops the temp
 * by way of abandon(). Its state is the descriptor, whether the temp is its own to delete, and
 * whether the file ends in a hole. System calls that change files first ask step_allowed(), which
 * shares one process-wide fault hook under a mutex.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace vosk::platform {
namespace {

std::mutex& fault_mutex() {
    static std::mutex m;
    return m;
}

// The hook is read and replaced only under fault_mutex().
AtomicWriteFault& fault_hook() {
    static AtomicWriteFault hook;
    return hook;
}

// True when the step may go ahead; a planted fault reports EIO.
bool step_allowed(std::string_view step, const std::filesystem::path& target) {
    // The lock is held while the hook runs, so a hook that sets a new fault or starts another step
    // on the same thread would deadlock.
    std::lock_guard lock(fault_mutex());
    if (fault_hook() && !fault_hook()(step, target)) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

bool atomic_step_allowed(std::string_view step, const std::filesystem::path& target) {
    return step_allowed(step, target);
}

void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which means the current folder.
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void set_atomic_write_fault(AtomicWriteFault fault) {
    std::lock_guard lock(fault_mutex());
    fault_hook() = std::move(fault);
}

// temp_ is built from target_, so target_ must stay declared first in the class. The suffix is
// appended to the whole name: "a/b.bin" with ".part" gives "a/b.bin.part", in the same folder and
// so within reach of a plain rename.
AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::string suffix)
    : target_(std::move(target)), temp_(target_.string() + suffix) {}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::fail(std::string* error, const std::string& what) {
    // errno is saved first, because building the text and abandoning the temp may both change it.
    const int code = errno;
    if (error) *error = what + " " + temp_.string() + ": " + std::strerror(code);
    abandon();
    return false;
}

bool AtomicFileWriter::open(std::string* error) {
    // Reopening drops an unfinished temp of this writer, so one writer can be used again.
    abandon();
    finished_ = false;
    hole_at_end_ = false;
    // A stale temp, or a link planted under the temp name, goes first; the
    // create below then refuses anything that appears in between.
    ::unlink(temp_.c_str());
    if (!step_allowed("open", target_)) return fail(error, "cannot create");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        if (error) *error = "cannot create " + temp_.string() + ": " + std::strerror(errno);
        return false;
    }
    // Set only after the exclusive create succeeded, so abandon() cannot delete a file that
    // something else put under the temp name.
    created_ = true;
    return true;
}

// Calling this before open() or after finish() fails with EBADF, and that failure also removes a
// finished temp.
bool AtomicFileWriter::write(const void* data, std::size_t size, std::string* error) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail(error, "cannot write");
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!step_allowed("write", target_)) return fail(error, "cannot write");
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error, "cannot write");
        }
        // A write may take fewer bytes than asked; the loop carries on with the rest.
        p += n;
        size -= static_cast<std::size_t>(n);
        hole_at_end_ = false;
    }
    return true;
}

bool AtomicFileWriter::skip(std::size_t size, std::string* error) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail(error, "cannot write");
    }
    if (size == 0) return true;
    // Seeking past the end does not change the file's size. After 10 written bytes and a skip of
    // 4096 the position is 4106 but the size is still 10, which finish() corrects unless a later
    // write() does.
    if (!step_allowed("write", target_) || ::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0)
        return fail(error, "cannot write");
    hole_at_end_ = true;
    return true;
}

bool AtomicFileWriter::write_at(std::size_t offset, const void* data, std::size_t size, std::string* error) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail(error, "cannot write");
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!step_allowed("write", target_)) return fail(error, "cannot write");
        // pwrite leaves the file position alone, so the next write() still appends where the last
        // one stopped.
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error, "cannot write");
        }
        p += n;
        offset += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::finish(std::string* error) {
    if (finished_) return true;
    if (fd_ < 0) {
        errno = EBADF;
        return fail(error, "cannot write");
    }
    if (hole_at_end_) {
        // A hole at the end has no size until the file is cut to it.
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd_, end) != 0) return fail(error, "cannot write");
        hole_at_end_ = false;
    }
    // The data is synced before commit() renames the temp; otherwise a crash could leave the
    // target's name on incomplete contents.
    if (!step_allowed("sync", target_) || ::fsync(fd_) != 0) return fail(error, "cannot sync");
    // The descriptor leaves fd_ before the close, so abandon() cannot close the same number a
    // second time.
    const int fd = std::exchange(fd_, -1);
    const bool close_allowed = step_allowed("close", target_);
    if (::close(fd) != 0 || !close_allowed) {
        // The real close ran after the refusal and may have changed errno, so the refusal's code
        // is set again.
        if (!close_allowed) errno = EIO;
        return fail(error, "cannot close");
    }
    finished_ = true;
    return true;
}

bool AtomicFileWriter::commit(std::string* error) {
    // Does nothing more if the caller has already called finish().
    if (!finish(error)) return false;
    if (!step_allowed("rename", target_) || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        if (error) *error = "cannot rename " + temp_.string() + " to " + target_.string() + ": " + std::strerror(code);
        abandon();
        errno = code;  // the caller may report the rename's own reason
        return false;
    }
    // The temp name no longer exists after the rename, so the destructor must not try to unlink
    // it.
    created_ = false;
    finished_ = false;
    sync_folder(target_.parent_path());
    return true;
}

// Only a temp this writer created is removed.
void AtomicFileWriter::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (created_) {
        ::unlink(temp_.c_str());
        created_ = false;
    }
    finished_ = false;
}

// Closes without syncing, which is why finish() has to come first.
std::filesystem::path AtomicFileWriter::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    created_ = false;
    finished_ = false;
    return temp_;
}

bool rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target, std::string* error) {
    if (!step_allowed("rename", target) || std::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (error) *error = "cannot rename " + temp.string() + " to " + target.string() + ": " + std::strerror(code);
        errno = code;
        return false;
    }
    sync_folder(target.parent_path());
    return true;
}

bool remove_file_synced(const std::filesystem::path& path, std::string* error) {
    // ENOENT counts as success, so removing the same file twice works.
    if (!step_allowed("remove", path) || (::unlink(path.c_str()) != 0 && errno != ENOENT)) {
        const int code = errno;
        if (error) *error = "cannot remove " + path.string() + ": " + std::strerror(code);
        errno = code;
        return false;
    }
    sync_folder(path.parent_path());
    return true;
}

bool write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::string* error,
                       const std::string& suffix) {
    AtomicFileWriter writer(target, suffix);
    // The first failing step stops the chain, and the writer's destructor then cleans up whatever
    // is left.
    return writer.open(error) && writer.write(bytes, error) && writer.commit(error);
}

}  // namespace vosk::platform
