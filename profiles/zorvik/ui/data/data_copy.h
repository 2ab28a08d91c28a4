#pragma once

// A copy a data screen starts (mods, saves): a small one runs at once in
// the frame, so its result shows in the same frame; a large one runs on a
// thread of its own while the screen draws its progress every frame, so the
// window keeps drawing. The screen polls take_finished() once per frame and
// reads what the work produced only after it returned true.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/file_copy.h"

namespace zorvik::ui {

class DataCopy {
public:
    // Up to this many bytes a copy runs in the frame.
    static constexpr std::uint64_t kInFrameBytes = std::uint64_t(16) << 20;

    DataCopy() = default;
    DataCopy(const DataCopy&) = delete;
    DataCopy& operator=(const DataCopy&) = delete;
    ~DataCopy() { join(); }  // at exit a running copy is let finish

    using Work = std::function<void(const vosk::platform::CopyControl& control)>;
    // True when the work already ran; false when it runs in the background.
    bool run(std::uint64_t total_bytes, Work work);
    bool busy() const { return thread_.joinable(); }
    // True once, in the first poll after background work ended.
    bool take_finished();
    std::uint64_t bytes_done() const { return done_.load(); }
    std::uint64_t bytes_total() const { return total_; }
    // The section title, a bar with the bytes copied and a line on what is copied.
    void draw(const std::string& title, const std::string& what) const;

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> done_{0};
    std::uint64_t total_ = 0;
};

}  // namespace zorvik::ui
