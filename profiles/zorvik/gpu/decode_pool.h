// Background texture decoding: jobs of copied texture bytes decoded by one to
// three worker threads while the frame is recorded; the emulation thread
// collects each job at submission and decodes queued jobs itself meanwhile.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "profiles/zorvik/gpu/ge/texture_decode.h"

namespace zorvik::gpu {

// `pixels` and `ok` are written by the one thread that took the job and read
// only after `done` was seen set under the pool's mutex.
struct DecodeJob {
    TextureSnapshot snapshot;
    std::vector<u32> pixels;
    bool ok = false;
    bool done = false;
};

struct DecodePool {
    // Starts `workers` threads; when the system refuses threads the pool keeps
    // those it got (finish() then does the work on the caller's thread).
    explicit DecodePool(unsigned workers);
    // Stops and joins every worker; queued jobs are dropped undecoded.
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void push(std::shared_ptr<DecodeJob> job);
    // Returns once `job` is done, decoding jobs from the front of the queue
    // on the calling thread while it waits.
    void finish(const std::shared_ptr<DecodeJob>& job);

    std::mutex mutex;
    std::condition_variable work;  // one signal per queued job
    std::condition_variable done;  // broadcast after every finished job
    std::deque<std::shared_ptr<DecodeJob>> queue;
    std::vector<std::thread> threads;
    bool stop = false;
};

// A worker's loop: take a job, decode it outside the lock, mark it done.
void texture_decode_worker(DecodePool& pool);

// Decodes a taken job and marks it done; the caller holds no lock.
void run_decode_job(DecodePool& pool, DecodeJob& job);

}  // namespace zorvik::gpu
