// The upscaler's job life cycle with a worker held at a gate: what submit,
// pending, queued and take report while a job waits, runs and is done, the
// bounds of the queue and of the table, failed decoding, and the whole road
// from guest memory through the real decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "profiles/zorvik/gpu/ui_upscale/upscaler.h"

namespace zorvik::gpu::ui {
namespace {

using u32 = std::uint32_t;
using namespace std::chrono_literals;

// A decoder that waits until the test lets each job through. Its pixels are
// the snapshot's bytes as 32-bit values; a snapshot marked failed decodes
// to nothing.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int allowed = 0;

    Upscaler::Decode decoder() {
        return [this](TextureSnapshot& snapshot, std::vector<u32>& out) {
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return allowed > 0; });
            --allowed;
            if (snapshot.row_bytes == failed) return false;
            out.resize(snapshot.data.size() / 4);
            std::memcpy(out.data(), snapshot.data.data(), out.size() * 4);
            return true;
        };
    }
    void allow(int jobs) {
        std::lock_guard lock(mutex);
        allowed += jobs;
        changed.notify_all();
    }
    // Waits (a minute at most, only reached on a failure) until `jobs` have started.
    bool wait_entered(int jobs) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return entered >= jobs; });
    }
    static constexpr u32 failed = 0xFA17;
};

TextureSnapshot flat_snapshot(unsigned width, unsigned height, u32 colour) {
    TextureSnapshot s;
    s.state.width = static_cast<std::uint16_t>(width);
    s.state.height = static_cast<std::uint16_t>(height);
    s.state.format = 3;
    s.row_bytes = width * 4;
    s.data.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < s.data.size(); i += 4) std::memcpy(&s.data[i], &colour, 4);
    return s;
}

struct Taken {
    std::vector<u32> pixels;
    unsigned width = 0, height = 0;
    double milliseconds = -1;
};

// Polls take until the job is done (a minute at most, only on a failure).
bool take_when_done(Upscaler& upscaler, std::uint64_t key, Taken& taken) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!upscaler.take(key, taken.pixels, taken.width, taken.height, taken.milliseconds)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Upscaler, AJobIsPendingUntilTakenAndTakeRefusesItBeforeItIsDone) {
    Gate gate;
    Upscaler upscaler(gate.decoder());
    EXPECT_FALSE(upscaler.pending(1));
    ASSERT_TRUE(upscaler.submit_snapshot(1, flat_snapshot(2, 2, 0xFF112233), 1));
    ASSERT_TRUE(upscaler.submit_snapshot(2, flat_snapshot(1, 1, 0xFF445566), 2));
    ASSERT_TRUE(gate.wait_entered(1));  // job 1 runs, job 2 waits
    EXPECT_EQ(upscaler.queued(), 1u);

    // A key that is pending: accepted, nothing added.
    EXPECT_TRUE(upscaler.submit_snapshot(2, flat_snapshot(4, 4, 0), 1));
    EXPECT_EQ(upscaler.queued(), 1u);

    Taken taken;
    taken.pixels = {9};
    taken.width = 77;
    for (const std::uint64_t key : {1, 2}) {
        EXPECT_TRUE(upscaler.pending(key)) << key;
        EXPECT_FALSE(upscaler.take(key, taken.pixels, taken.width, taken.height, taken.milliseconds)) << key;
    }
    EXPECT_EQ(taken.pixels, std::vector<u32>{9});  // a refused take changes nothing
    EXPECT_EQ(taken.width, 77u);

    gate.allow(2);
    ASSERT_TRUE(take_when_done(upscaler, 1, taken));
    EXPECT_EQ(taken.width, 4u);
    EXPECT_EQ(taken.height, 4u);
    EXPECT_EQ(taken.pixels, std::vector<u32>(16, 0xFF112233));
    EXPECT_GE(taken.milliseconds, 0.0);
    EXPECT_FALSE(upscaler.pending(1));
    EXPECT_FALSE(upscaler.take(1, taken.pixels, taken.width, taken.height, taken.milliseconds));

    // Two passes: 1x1 to 4x4, the first colour kept (not the later submit's).
    ASSERT_TRUE(take_when_done(upscaler, 2, taken));
    EXPECT_EQ(taken.width, 4u);
    EXPECT_EQ(taken.pixels, std::vector<u32>(16, 0xFF445566));
    EXPECT_EQ(upscaler.refused(), 0u);
}

TEST(Upscaler, AFailedDecodeFinishesWithNothingAtTheSnapshotsSize) {
    Gate gate;
    gate.allow(1);
    Upscaler upscaler(gate.decoder());
    TextureSnapshot broken = flat_snapshot(8, 4, 0xFFFFFFFF);
    broken.row_bytes = Gate::failed;
    ASSERT_TRUE(upscaler.submit_snapshot(5, std::move(broken), 2));
    Taken taken;
    taken.pixels = {1, 2, 3};
    ASSERT_TRUE(take_when_done(upscaler, 5, taken));
    EXPECT_TRUE(taken.pixels.empty());
    EXPECT_EQ(taken.width, 8u);
    EXPECT_EQ(taken.height, 4u);
}

TEST(Upscaler, TheQueueRefusesJobsPastItsBoundAndCountsThem) {
    Gate gate;
    Upscaler upscaler(gate.decoder());
    ASSERT_TRUE(upscaler.submit_snapshot(1000, flat_snapshot(1, 1, 1), 1));
    ASSERT_TRUE(gate.wait_entered(1));  // the running job is not in the queue
    for (std::uint64_t key = 0; key < Upscaler::most_queued; ++key) {
        ASSERT_TRUE(upscaler.submit_snapshot(key, flat_snapshot(1, 1, 1), 1)) << key;
    }
    EXPECT_EQ(upscaler.queued(), Upscaler::most_queued);
    EXPECT_EQ(upscaler.refused(), 0u);

    // One past the bound: refused, not pending, counted; a pending key still passes.
    EXPECT_FALSE(upscaler.submit_snapshot(2000, flat_snapshot(1, 1, 1), 1));
    EXPECT_FALSE(upscaler.pending(2000));
    EXPECT_EQ(upscaler.refused(), 1u);
    EXPECT_TRUE(upscaler.submit_snapshot(3, flat_snapshot(1, 1, 1), 1));
    EXPECT_EQ(upscaler.refused(), 1u);
    // The guest-memory entry refuses before copying and still reports success.
    kestle::GuestMemory memory(0x02000000);
    TextureState state;
    state.address = 0x08100000;
    state.width = state.height = state.buffer_width = 4;
    state.format = 3;
    EXPECT_TRUE(upscaler.submit(2001, memory, state, 1));
    EXPECT_FALSE(upscaler.pending(2001));
    EXPECT_EQ(upscaler.refused(), 2u);

    // Room again once the worker takes the next job.
    gate.allow(1);
    ASSERT_TRUE(gate.wait_entered(2));
    EXPECT_EQ(upscaler.queued(), Upscaler::most_queued - 1);
    EXPECT_TRUE(upscaler.submit_snapshot(2000, flat_snapshot(1, 1, 1), 1));
    EXPECT_TRUE(upscaler.pending(2000));
    EXPECT_EQ(upscaler.refused(), 2u);
    gate.allow(1000);
}

TEST(Upscaler, PassesStopBeforeASideWouldPassTheLongestSide) {
    Gate gate;
    gate.allow(2);
    Upscaler upscaler(gate.decoder());
    const struct {
        unsigned width, passes, result_width, result_height;
    } cases[] = {
        {1024, 3, 8192, 8},  // at the limit
        {1024, 5, 8192, 8},  // the fourth pass would make 16384
    };
    std::uint64_t key = 1;
    for (const auto& c : cases) {
        ASSERT_TRUE(upscaler.submit_snapshot(key, flat_snapshot(c.width, 1, 0xFF0000FF), c.passes));
        Taken taken;
        ASSERT_TRUE(take_when_done(upscaler, key++, taken)) << c.passes;
        EXPECT_EQ(taken.width, c.result_width) << c.passes;
        EXPECT_EQ(taken.height, c.result_height) << c.passes;
        EXPECT_EQ(taken.pixels.size(), std::size_t{c.result_width} * c.result_height) << c.passes;
    }
}

TEST(Upscaler, AFullTableDropsFinishedResultsButKeepsUnfinishedJobs) {
    Gate gate;
    Upscaler upscaler(gate.decoder());
    const std::uint64_t finished = Upscaler::most_kept;  // 31
    gate.allow(static_cast<int>(finished));
    for (std::uint64_t key = 0; key < finished; ++key) {
        ASSERT_TRUE(upscaler.submit_snapshot(key, flat_snapshot(1, 1, 1), 0));
    }
    // Once the worker holds the next job at the gate, every earlier one is done.
    ASSERT_TRUE(upscaler.submit_snapshot(100, flat_snapshot(1, 1, 2), 0));
    ASSERT_TRUE(gate.wait_entered(static_cast<int>(finished) + 1));
    // The table holds 31 finished jobs and one running: above the bound, so
    // the next submit drops the finished ones.
    for (std::uint64_t key = 0; key < finished; ++key) ASSERT_TRUE(upscaler.pending(key)) << key;
    ASSERT_TRUE(upscaler.submit_snapshot(101, flat_snapshot(1, 1, 3), 0));
    for (std::uint64_t key = 0; key < finished; ++key) EXPECT_FALSE(upscaler.pending(key)) << key;
    EXPECT_TRUE(upscaler.pending(100));  // running
    EXPECT_TRUE(upscaler.pending(101));  // queued
    gate.allow(2);
    Taken taken;
    ASSERT_TRUE(take_when_done(upscaler, 101, taken));
    EXPECT_EQ(taken.pixels, std::vector<u32>{3});
}

TEST(Upscaler, AtTheBoundTheTableKeepsEveryResult) {
    Gate gate;
    Upscaler upscaler(gate.decoder());
    const std::uint64_t finished = Upscaler::most_kept - 1;  // 30
    gate.allow(static_cast<int>(finished));
    for (std::uint64_t key = 0; key < finished; ++key) {
        ASSERT_TRUE(upscaler.submit_snapshot(key, flat_snapshot(1, 1, 1), 0));
    }
    ASSERT_TRUE(upscaler.submit_snapshot(100, flat_snapshot(1, 1, 2), 0));
    ASSERT_TRUE(gate.wait_entered(static_cast<int>(finished) + 1));
    // 30 finished and one running: not above the bound, nothing dropped.
    ASSERT_TRUE(upscaler.submit_snapshot(101, flat_snapshot(1, 1, 3), 0));
    for (std::uint64_t key = 0; key < finished; ++key) EXPECT_TRUE(upscaler.pending(key)) << key;
    gate.allow(2);
}

TEST(Upscaler, TheDestructorJoinsARunningWorkerAndDropsQueuedJobs) {
    auto gate = std::make_shared<Gate>();
    {
        Upscaler upscaler(gate->decoder());
        for (std::uint64_t key = 0; key < 5; ++key) upscaler.submit_snapshot(key, flat_snapshot(1, 1, 1), 1);
        ASSERT_TRUE(gate->wait_entered(1));
        std::thread release([gate] {
            std::this_thread::sleep_for(50ms);
            gate->allow(1);
        });
        release.detach();
    }
    // Joined: the running job ended, and no queued job started after it.
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->entered, 1);
    EXPECT_EQ(gate->allowed, 0);
    // A worker never started is no worker to join.
    Upscaler idle;
}

TEST(Upscaler, GuestTexturesGoThroughTheRealDecoder) {
    kestle::GuestMemory memory(0x02000000);
    const u32 address = 0x08100000;
    const u32 colour = 0xFF2040C0;
    memory.store32(address, colour);
    TextureState state;
    state.address = address;
    state.width = state.height = state.buffer_width = 1;
    state.format = 3;  // RGBA8888
    Upscaler upscaler;
    const struct {
        unsigned passes, side;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}};
    std::uint64_t key = 1;
    for (const auto& c : cases) {
        ASSERT_TRUE(upscaler.submit(key, memory, state, c.passes));
        Taken taken;
        ASSERT_TRUE(take_when_done(upscaler, key, taken)) << c.passes;
        EXPECT_EQ(taken.width, c.side);
        EXPECT_EQ(taken.height, c.side);
        EXPECT_EQ(taken.pixels, std::vector<u32>(std::size_t{c.side} * c.side, colour)) << c.passes;
        ++key;
    }
    // A texture outside guest memory cannot be copied.
    state.address = 0x0A000000;
    EXPECT_FALSE(upscaler.submit(key, memory, state, 1));
    EXPECT_FALSE(upscaler.pending(key));
    // A snapshot the decoder refuses (a side above 1024) ends with nothing.
    TextureSnapshot wide;
    wide.state.width = 2048;
    wide.state.height = 1;
    wide.state.format = 3;
    ASSERT_TRUE(upscaler.submit_snapshot(key, std::move(wide), 1));
    Taken taken;
    ASSERT_TRUE(take_when_done(upscaler, key, taken));
    EXPECT_TRUE(taken.pixels.empty());
    EXPECT_EQ(taken.width, 2048u);
}

}  // namespace
}  // namespace zorvik::gpu::ui
