#pragma once

// Holds a background copy at its first file step until the test lets it go,
// so a test can draw frames while the copy is provably under way (instead
// of timing anything). Uses the atomic_file seam.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/atomic_file.h"

namespace vosk::testing {

class CopyGate {
public:
    CopyGate() {
        auto state = state_;
        const std::thread::id main = std::this_thread::get_id();
        vosk::platform::set_atomic_write_fault([state, main](std::string_view, const std::filesystem::path&) {
            if (std::this_thread::get_id() == main) return true;
            state->reached.store(true);
            while (!state->open.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return true;
        });
    }
    ~CopyGate() {
        release();
        vosk::platform::set_atomic_write_fault(nullptr);
    }
    // The copy stands at the gate (it ran until its first file step).
    bool reached() const { return state_->reached.load(); }
    void release() { state_->open.store(true); }

private:
    struct State {
        std::atomic<bool> reached{false};
        std::atomic<bool> open{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vosk::testing
