// Datagram latency between two ad hoc clients through the server on
// loopback: each iteration one client sends a 64-byte datagram and the
// other waits until its receive queue holds it. Reports p50/p99 of the
// send-to-receive time, which includes both clients' 2 ms poll passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/server.h"

namespace {

using namespace zorvik::adhoc;
using Clock = std::chrono::steady_clock;

// Times a datagram from pdp_send on one client to the wait_until pass in which pdp_receive on the
// other returns a value. The server, both clients and the measuring loop share one process. Both
// clients have to join the same group, open a socket and report it linked before the first timed
// send. Latencies gather in one vector that is sorted after the loop, while timeouts only raise a
// separate count.
Mac mac_n(std::uint8_t n) { return Mac{0x02, 0x00, 0x00, 0x00, 0x00, n}; }

// The condition is tested before the deadline, so one that already holds returns true without a
// sleep. The 20 us pause between passes is part of any latency measured through this function.
template <typename F>
bool wait_until(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

ClientOptions options() { return ClientOptions{steady_now, [] { return 10000u; }, net::resolve_server}; }

void BM_PdpSendToReceive(benchmark::State& state) {
    Server server;
    std::uint16_t port = 0;
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 40 && port == 0; ++attempt) {
        // Gives even ports from 20000 to 49998, so two different candidates are never direct
        // neighbours.
        const auto candidate = static_cast<std::uint16_t>(20000 + 2 * (random() % 15000));
        if (server.start({candidate, false})) port = candidate;
    }
    if (port == 0) {
        state.SkipWithError("no free port pair");
        return;
    }
    Client a(options()), b(options());
    const std::string text = "127.0.0.1:" + std::to_string(port);
    a.start({text, "bench-a", mac_n(1), "TQRZ04172"});
    b.start({text, "bench-b", mac_n(2), "TQRZ04172"});
    a.join("bench");
    b.join("bench");
    const int ha = a.pdp_open(3000, 1 << 20);
    const int hb = b.pdp_open(3001, 1 << 20);
    if (!wait_until([&] { return a.diagnostics().linked_sockets == 1 && b.diagnostics().linked_sockets == 1; })) {
        state.SkipWithError("the clients did not link");
        return;
    }
    std::vector<double> latencies;
    std::vector<std::uint8_t> payload(64, 0xA5);
    std::uint64_t lost = 0;
    for (auto _ : state) {
        const auto sent = Clock::now();
        a.pdp_send(ha, mac_n(2), 3001, payload.data(), payload.size());
        if (!wait_until([&] { return b.pdp_receive(hb).has_value(); }, std::chrono::milliseconds(1000))) {
            // A datagram that misses its one-second limit adds no latency sample, so the
            // percentiles describe delivered datagrams only.
            ++lost;
            continue;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        // With 500 samples this takes index 495 of the sorted list, and the median above takes
        // index 250.
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    state.counters["lost"] = static_cast<double>(lost);
    a.shutdown();
    b.shutdown();
    server.stop();
}

BENCHMARK(BM_PdpSendToReceive)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
