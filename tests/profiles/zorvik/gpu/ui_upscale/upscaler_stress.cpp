// The upscaler under ThreadSanitizer: a thousand jobs submitted, polled and
// taken while the worker decodes and magnifies them, every result checked
// against MMPX run here; and upscalers destroyed with jobs queued and
// running, which must join their worker. A self-contained program (no test
// framework, no other library of the project) so that all of it is built
// with -fsanitize=thread; a race ends it through the sanitizer.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"
#include "profiles/zorvik/gpu/ui_upscale/upscaler.h"

namespace {

using zorvik::gpu::TextureSnapshot;
using zorvik::gpu::ui::mmpx_2x;
using zorvik::gpu::ui::Upscaler;
using u32 = std::uint32_t;

int failures = 0;

void check(bool ok, const char* what, unsigned long long detail = 0) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s (%llu)\n", what, detail);
        ++failures;
    }
}

// The snapshot's bytes are its pixels; a job whose first pixel is 0 fails.
bool decode_bytes(TextureSnapshot& snapshot, std::vector<u32>& out) {
    out.resize(snapshot.data.size() / 4);
    std::memcpy(out.data(), snapshot.data.data(), out.size() * 4);
    return out.empty() || out[0] != 0;
}

std::vector<u32> picture(std::uint64_t key, unsigned width, unsigned height) {
    std::vector<u32> pixels(std::size_t{width} * height);
    std::uint64_t state = key * 0x9E3779B97F4A7C15ull + 1;
    for (u32& p : pixels) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        p = (state >> 62) == 0 ? 0xFF000000u : 0xFFFFFFFFu;  // two colours: the rules fire
    }
    pixels[0] = key % 97 == 0 ? 0 : 0xFF00FF00u;
    return pixels;
}

TextureSnapshot snapshot_of(const std::vector<u32>& pixels, unsigned width, unsigned height) {
    TextureSnapshot s;
    s.state.width = static_cast<std::uint16_t>(width);
    s.state.height = static_cast<std::uint16_t>(height);
    s.data.resize(pixels.size() * 4);
    std::memcpy(s.data.data(), pixels.data(), s.data.size());
    return s;
}

// Checks a taken result against MMPX run here.
void check_result(std::uint64_t key, const std::vector<u32>& pixels, unsigned width, unsigned height) {
    const unsigned w = 1 + key % 23, h = 1 + (key * 7) % 19;
    std::vector<u32> expected = picture(key, w, h);
    unsigned ew = w, eh = h;
    if (expected[0] == 0) {
        expected.clear();
    } else {
        for (unsigned pass = 0; pass < key % 3; ++pass) {
            std::vector<u32> next_pass;
            mmpx_2x(expected.data(), ew, eh, next_pass);
            expected.swap(next_pass);
            ew *= 2;
            eh *= 2;
        }
    }
    check(width == ew && height == eh, "result size", key);
    check(pixels == expected, "result pixels", key);
}

// The renderer's way: submit what has no job, take what is done, and
// submit again what a full table dropped before it was taken.
void thousand_jobs() {
    constexpr std::uint64_t jobs = 1000;
    Upscaler upscaler(decode_bytes);
    std::uint64_t taken = 0, refusals = 0, dropped = 0;
    std::vector<std::uint64_t> waiting;  // to submit, in order
    for (std::uint64_t key = jobs; key-- > 0;) waiting.push_back(key);
    std::vector<std::uint64_t> outstanding;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (taken < jobs && std::chrono::steady_clock::now() < until) {
        bool moved = false;
        // Bursts of new textures, faster than the worker: the queue fills.
        for (int burst = 0; burst < 48 && !waiting.empty(); ++burst) {
            const std::uint64_t key = waiting.back();
            const unsigned width = 1 + key % 23, height = 1 + (key * 7) % 19;
            if (!upscaler.submit_snapshot(key, snapshot_of(picture(key, width, height), width, height), key % 3)) {
                ++refusals;
                break;
            }
            waiting.pop_back();
            outstanding.push_back(key);
            moved = true;
        }
        check(upscaler.queued() <= Upscaler::most_queued, "queue within its bound", upscaler.queued());
        for (std::size_t i = 0; i < outstanding.size();) {
            const std::uint64_t key = outstanding[i];
            std::vector<u32> pixels;
            unsigned width = 0, height = 0;
            double milliseconds = -1;
            if (upscaler.take(key, pixels, width, height, milliseconds)) {
                ++taken;
                check(!upscaler.pending(key), "taken job no longer pending", key);
                check(milliseconds >= 0, "time", key);
                check_result(key, pixels, width, height);
            } else if (!upscaler.pending(key)) {
                ++dropped;
                waiting.push_back(key);
            } else {
                ++i;
                continue;
            }
            outstanding.erase(outstanding.begin() + static_cast<std::ptrdiff_t>(i));
            moved = true;
        }
        // Like a frame loop: poll, then give the worker time.
        if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    check(taken == jobs, "every job taken", taken);
    check(upscaler.refused() == refusals, "refusals counted", upscaler.refused());
    check(refusals > 0, "the queue was full at times");
    std::printf("%llu jobs taken, %llu refused while the queue was full, %llu dropped from the table\n",
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(refusals),
                static_cast<unsigned long long>(dropped));
}

void destroyed_while_busy() {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    for (int round = 0; round < 100; ++round) {
        {
            Upscaler upscaler([&](TextureSnapshot& snapshot, std::vector<u32>& out) {
                running.fetch_add(1);
                started.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const bool ok = decode_bytes(snapshot, out);
                running.fetch_sub(1);
                return ok;
            });
            for (std::uint64_t key = 0; key < static_cast<std::uint64_t>(round % 9); ++key) {
                upscaler.submit_snapshot(key, snapshot_of(picture(key + 1, 16, 16), 16, 16), 2);
            }
            if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        check(running.load() == 0, "worker joined before the upscaler is gone", static_cast<unsigned>(round));
    }
    check(started.load() > 0, "some job ran before destruction");
}

}  // namespace

int main() {
    thousand_jobs();
    destroyed_while_busy();
    if (failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    std::printf("upscaler stress: all checks passed\n");
    return 0;
}
