/*
 * Keeps at most one unwritten settings copy and writes it on a thread started at the first
 * request, or on the caller's thread when none can be started or finishing has begun. request()
 * fills the slot and raises a counter, run() empties the slot and records the count it covered,
 * and wait() compares the two. mutex_ guards that state but is released during the write; writing_
 * is taken before that release, so a later write cannot overtake an earlier one.
 */
#include "profiles/zorvik/settings/writer.h"

#include <system_error>
#include <utility>

namespace zorvik::settings {
namespace {

std::mutex hook_mutex;
std::function<void()> write_hook;

}  // namespace

Writer::Writer(Write write) : write_(std::move(write)) {}

Writer::~Writer() { finish(); }

void Writer::request(Settings copy) {
    std::unique_lock lock(mutex_);
    if (finishing_) {
        std::unique_lock writing(writing_);
        lock.unlock();
        write_(copy);
        return;
    }
    pending_ = std::move(copy);
    ++requested_;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: written here rather than not at all.
            const Settings own = std::move(*pending_);
            pending_.reset();
            written_ = requested_;
            std::unique_lock writing(writing_);
            lock.unlock();
            write_(own);
            return;
        }
    }
    wake_.notify_one();
}

void Writer::wait() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = requested_;
    done_.wait(lock, [&] { return written_ >= target; });
}

void Writer::finish() {
    std::thread thread;
    {
        const std::lock_guard lock(mutex_);
        if (finishing_) return;
        finishing_ = true;
        thread = std::move(thread_);
        wake_.notify_one();
    }
    // The thread writes what is pending before it ends.
    if (thread.joinable()) thread.join();
}

void Writer::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return pending_.has_value() || finishing_; });
        // The wait ends with an empty slot only when finishing_ is set, so a copy still pending is
        // written before the thread ends.
        if (!pending_) return;
        Settings copy = std::move(*pending_);
        pending_.reset();
        // If three requests arrive before the thread wakes, taken is 3, and one write of the
        // newest copy also releases waiters for the first two.
        const std::uint64_t taken = requested_;
        std::unique_lock writing(writing_);
        lock.unlock();
        write_(copy);
        writing.unlock();
        lock.lock();
        written_ = taken;
        done_.notify_all();
    }
}

void set_write_hook(std::function<void()> hook) {
    const std::lock_guard lock(hook_mutex);
    write_hook = std::move(hook);
}

void run_write_hook() {
    const std::lock_guard lock(hook_mutex);
    if (write_hook) write_hook();
}

}  // namespace zorvik::settings
