#pragma once

// Sharper copies of the game's interface textures, made off the emulation
// thread: submit snapshots a guest texture and queues it, one worker thread
// decodes it and doubles it with MMPX once per pass, and the caller polls
// with pending and take. The emulation thread never waits for a job.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu::ui {

class Upscaler {
public:
    // Turns a snapshot into RGBA pixels on the worker thread.
    using Decode = std::function<bool(TextureSnapshot&, std::vector<std::uint32_t>&)>;

    // Jobs waiting for the worker past this many are refused (and counted),
    // so a burst of new textures cannot pile up snapshots without end.
    static constexpr std::size_t most_queued = 32;
    // Finished jobs are dropped from the table once it holds more than this.
    static constexpr std::size_t most_kept = 31;
    // A pass that would make a side longer than this is not made.
    static constexpr unsigned longest_side = 8192;

    struct Job {
        std::uint64_t key = 0;
        TextureSnapshot snapshot;
        unsigned passes = 0;
        std::vector<std::uint32_t> result;  // empty when decoding failed
        unsigned width = 0, height = 0;
        double milliseconds = 0;
        bool done = false;
    };

    explicit Upscaler(Decode decode = decode_snapshot);
    ~Upscaler();
    Upscaler(const Upscaler&) = delete;
    Upscaler& operator=(const Upscaler&) = delete;

    // Snapshots the texture now and queues `passes` 2x passes. False only
    // when the snapshot fails; true also when a job for the key exists or
    // the queue is full (then nothing is added: a later submit tries again).
    // Emulation thread (reads guest memory).
    bool submit(std::uint64_t key, const kestle::GuestMemory& memory, const TextureState& state, unsigned passes);
    // Queues a snapshot taken elsewhere. True when a job for the key exists
    // afterwards; false when the queue was full or no worker could start.
    bool submit_snapshot(std::uint64_t key, TextureSnapshot snapshot, unsigned passes);

    // A job for the key exists: queued, running, or finished and not taken.
    bool pending(std::uint64_t key) const;
    // Jobs waiting for the worker, not started.
    std::size_t queued() const;
    // Jobs refused because the queue was full.
    std::uint64_t refused() const;
    // Hands over a finished job's result and forgets the job; false, with
    // nothing changed, while the job is missing, queued or running.
    bool take(std::uint64_t key, std::vector<std::uint32_t>& pixels, unsigned& width, unsigned& height,
              double& milliseconds);

private:
    void work();
    bool queue_full_for(std::uint64_t key);  // under the mutex

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Job>> jobs_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::thread worker_;
    bool stop_ = false;
    std::uint64_t refused_ = 0;
    const Decode decode_;
};

}  // namespace zorvik::gpu::ui
