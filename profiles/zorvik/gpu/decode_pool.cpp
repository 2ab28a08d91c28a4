/*
 * Decodes queued texture jobs on worker threads and, inside finish(), on the calling thread as
 * well. Both take jobs from the front of the queue and pass them to run_decode_job(), which sets
 * the done flag and wakes the waiters. The mutex guards the queue, the stop flag and the done
 * flags, and is released while a job is decoded.
 */
#include "profiles/zorvik/gpu/decode_pool.h"

#include <system_error>

namespace zorvik::gpu {

DecodePool::DecodePool(unsigned workers) {
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(texture_decode_worker, std::ref(*this));
        } catch (const std::system_error&) {
            break;
        }
    }
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
    queue.clear();
}

void DecodePool::push(std::shared_ptr<DecodeJob> job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(job));
    }
    work.notify_one();
}

void run_decode_job(DecodePool& pool, DecodeJob& job) {
    try {
        job.ok = decode_snapshot(job.snapshot, job.pixels);
    } catch (...) {
        // Out of memory on a worker must not end the process: the texture turns transparent.
        job.ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        job.done = true;
    }
    // Waiters share this condition but may want different jobs, so waking just one could wake the
    // wrong one.
    pool.done.notify_all();
}

void texture_decode_worker(DecodePool& pool) {
    for (;;) {
        std::shared_ptr<DecodeJob> job;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            // The predicate is tested before sleeping, so a push that signalled while no worker
            // was waiting is still noticed.
            pool.work.wait(lock, [&] { return pool.stop || !pool.queue.empty(); });
            if (pool.stop) return;
            job = std::move(pool.queue.front());
            pool.queue.pop_front();
        }
        run_decode_job(pool, *job);
    }
}

void DecodePool::finish(const std::shared_ptr<DecodeJob>& job) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!job->done) {
        if (!queue.empty()) {
            std::shared_ptr<DecodeJob> next = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run_decode_job(*this, *next);
            lock.lock();
        } else {
            done.wait(lock);
        }
    }
}

}  // namespace zorvik::gpu
