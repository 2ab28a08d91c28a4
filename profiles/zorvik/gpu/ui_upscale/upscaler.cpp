// The job table, the bounded queue and the worker. Submitting from guest
// memory lives in upscaler_submit.cpp, so this file and MMPX build alone.
#include "profiles/zorvik/gpu/ui_upscale/upscaler.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"

namespace zorvik::gpu::ui {

Upscaler::Upscaler(Decode decode) : decode_(std::move(decode)) {}

// The flag is set under the mutex so a worker about to sleep cannot miss it. Joining waits for a
// job in progress, since the worker uses the members until it returns; jobs still queued are
// dropped.
Upscaler::~Upscaler() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool Upscaler::queue_full_for(std::uint64_t key) {
    // A key that already has a job is never refused. The running job has left the queue and does
    // not count towards the 32.
    if (jobs_.count(key) != 0 || queue_.size() < most_queued) {
        return false;
    }
    ++refused_;
    return true;
}

bool Upscaler::submit_snapshot(std::uint64_t key, TextureSnapshot snapshot, unsigned passes) {
    auto job = std::make_shared<Job>();
    job->key = key;
    job->snapshot = std::move(snapshot);
    job->passes = passes;
    job->width = job->snapshot.state.width;
    job->height = job->snapshot.state.height;
    {
        std::lock_guard lock(mutex_);
        // Checked here even after submit's own check, because submit releases the mutex while it
        // takes the snapshot. The existing job stands, with its own pass count, and the new
        // snapshot is discarded.
        if (jobs_.count(key) != 0) {
            return true;
        }
        if (queue_full_for(key)) {
            return false;
        }
        // Tested before the insert, so 32 entries trigger the sweep. A finished job swept here is
        // gone: pending and take then both return false for its key.
        if (jobs_.size() > most_kept) {
            // Results nobody came for; jobs still queued or running stay.
            std::erase_if(jobs_, [](const auto& entry) { return entry.second->done; });
        }
        jobs_.emplace(key, job);
        queue_.push_back(job);
        // The thread starts with the first job and blocks on the mutex until this scope ends. If
        // it cannot start, both insertions are undone; the mutex is still held, so the back of the
        // queue is this job.
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                jobs_.erase(key);
                queue_.pop_back();
                ++refused_;
                return false;
            }
        }
    }
    wake_.notify_one();
    return true;
}

bool Upscaler::pending(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    return jobs_.count(key) != 0;
}

std::size_t Upscaler::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::uint64_t Upscaler::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// True with empty `pixels` means the job finished without a picture. Either way the key is free to
// be submitted again.
bool Upscaler::take(std::uint64_t key, std::vector<std::uint32_t>& pixels, unsigned& width, unsigned& height,
                    double& milliseconds) {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(key);
    if (found == jobs_.end() || !found->second->done) {
        return false;
    }
    Job& job = *found->second;
    pixels = std::move(job.result);
    width = job.width;
    height = job.height;
    milliseconds = job.milliseconds;
    jobs_.erase(found);
    return true;
}

void Upscaler::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and jobs queued while the worker was busy and
            // not waiting.
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The snapshot and the pass count are fixed before the job is
        // queued, so the worker reads them without the lock.
        const auto started = std::chrono::steady_clock::now();
        unsigned width = job->snapshot.state.width;
        unsigned height = job->snapshot.state.height;
        std::vector<std::uint32_t> pixels;
        try {
            // mmpx_2x reads width x height pixels through a bare pointer, so a decode of any other
            // size must be thrown away.
            if (!decode_(job->snapshot, pixels) || pixels.size() != std::size_t{width} * height) {
                pixels.clear();
            }
            std::vector<std::uint32_t> doubled;
            for (unsigned pass = 0; pass < job->passes && !pixels.empty(); ++pass) {
                // A side of exactly 8192 is allowed: 2048 grows to 4096, then 8192, and a third
                // pass stops here with the 8192 result kept.
                if (width * 2 > longest_side || height * 2 > longest_side) {
                    break;
                }
                mmpx_2x(pixels.data(), width, height, doubled);
                // Swapping keeps source and destination apart and lets the next pass reuse the
                // older buffer.
                pixels.swap(doubled);
                width *= 2;
                height *= 2;
            }
        } catch (const std::exception&) {
            // Out of memory for one picture: that copy is not made.
            pixels.clear();
            // Earlier passes may have doubled these before the exception.
            width = job->snapshot.state.width;
            height = job->snapshot.state.height;
        }
        // Covers decoding and doubling, not the wait in the queue.
        const double milliseconds =
            static_cast<double>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                    .count()) /
            1e6;
        // The result and `done` change under one lock, so take sees either an unfinished job or a
        // complete one.
        std::lock_guard lock(mutex_);
        job->result = std::move(pixels);
        job->width = width;
        job->height = height;
        job->milliseconds = milliseconds;
        job->done = true;
    }
}

}  // namespace zorvik::gpu::ui
