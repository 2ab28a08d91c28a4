// The texture decode workers: jobs decoded by the workers or by the thread
// that waits for them, failures reported, and clean shutdown with work left.
#include "profiles/zorvik/gpu/decode_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/guest_memory.h"

namespace zorvik::gpu {
namespace {

constexpr u32 texture_base = 0x08100000;

// An 8888 texture whose texel words count up from `first`.
std::shared_ptr<DecodeJob> job_for(kestle::GuestMemory& memory, u32 slot, u16 side) {
    TextureState t;
    t.address = texture_base + slot * 0x10000;
    t.width = t.height = side;
    t.buffer_width = side;
    t.format = 3;
    for (u32 i = 0; i < u32{side} * side; ++i) memory.store32(t.address + i * 4, slot << 16 | i);
    auto job = std::make_shared<DecodeJob>();
    EXPECT_TRUE(snapshot_texture(memory, t, job->snapshot));
    return job;
}

void expect_decoded(const DecodeJob& job, u32 slot, u16 side) {
    ASSERT_TRUE(job.done);
    ASSERT_TRUE(job.ok);
    ASSERT_EQ(job.pixels.size(), std::size_t{side} * side);
    for (u32 i = 0; i < job.pixels.size(); ++i) ASSERT_EQ(job.pixels[i], slot << 16 | i) << "job " << slot;
}

TEST(DecodePool, WorkersAndTheWaitingThreadDecodeEveryJobInOrderOfNeed) {
    kestle::GuestMemory memory(0x02000000);
    for (unsigned workers : {0u, 1u, 3u}) {
        DecodePool pool(workers);
        EXPECT_EQ(pool.threads.size(), workers);
        std::vector<std::shared_ptr<DecodeJob>> jobs;
        for (u32 i = 0; i < 48; ++i) {
            jobs.push_back(job_for(memory, i, u16(16 + (i % 4) * 16)));
            pool.push(jobs.back());
        }
        for (u32 i = 0; i < jobs.size(); ++i) {
            pool.finish(jobs[i]);
            expect_decoded(*jobs[i], i, u16(16 + (i % 4) * 16));
        }
        std::lock_guard<std::mutex> lock(pool.mutex);
        EXPECT_TRUE(pool.queue.empty());
    }
}

TEST(DecodePool, AJobThatCannotBeDecodedIsDoneAndNotOk) {
    kestle::GuestMemory memory(0x02000000);
    DecodePool pool(2);
    auto bad = job_for(memory, 0, 8);
    bad->snapshot.state.width = 2048;  // no snapshot of this size can be decoded
    auto good = job_for(memory, 1, 8);
    pool.push(bad);
    pool.push(good);
    pool.finish(bad);
    pool.finish(good);
    EXPECT_TRUE(bad->done);
    EXPECT_FALSE(bad->ok);
    expect_decoded(*good, 1, 8);
}

TEST(DecodePool, ShutdownWithQueuedAndRunningJobsJoinsEveryWorker) {
    kestle::GuestMemory memory(0x02000000);
    std::vector<std::shared_ptr<DecodeJob>> jobs;
    {
        DecodePool pool(3);
        for (u32 i = 0; i < 64; ++i) {
            jobs.push_back(job_for(memory, i % 32, 256));
            pool.push(jobs.back());
        }
        // The pool goes while workers are busy and jobs still wait.
    }
    for (const auto& job : jobs) {
        if (job->done) {
            EXPECT_TRUE(job->ok);
        }
        EXPECT_EQ(job.use_count(), 1);  // the pool kept no reference
    }
}

TEST(DecodePool, ManyPoolsComeAndGoWhileJobsArrive) {
    kestle::GuestMemory memory(0x02000000);
    const auto job = job_for(memory, 3, 32);
    for (int round = 0; round < 20; ++round) {
        DecodePool pool(3);
        auto copy = std::make_shared<DecodeJob>();
        copy->snapshot = job->snapshot;
        pool.push(copy);
        if (round % 2) {
            pool.finish(copy);
            expect_decoded(*copy, 3, 32);
        }
    }
}

}  // namespace
}  // namespace zorvik::gpu
