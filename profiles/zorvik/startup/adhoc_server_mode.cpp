#include "profiles/zorvik/startup/adhoc_server_mode.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/console.h"

namespace zorvik::startup {

std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested.exchange(true); }

void wait_for_stop_signal() {
    vosk::platform::handle_stop_signals(on_stop_signal);
    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::optional<std::uint16_t> parse_adhoc_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1024 || value > 65534) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

AdhocServerArguments parse_adhoc_server_arguments(int argc, char** argv) {
    AdhocServerArguments result;
    if (argc >= 3) {
        const std::optional<std::uint16_t> port = parse_adhoc_port(argv[2]);
        if (!port) {
            std::cerr << "Project Vosk: --adhoc-server takes a port from 1024 to 65534\n";
            result.exit_code = 2;
            return result;
        }
        result.port = *port;
    }
    if (argc >= 4) {
        // Anything after the port would be silently dropped otherwise.
        std::cerr << "Project Vosk: unexpected argument " << argv[3] << "\n";
        result.exit_code = 2;
    }
    return result;
}

int run_adhoc_server_unavailable(int argc, char** argv) {
    const AdhocServerArguments arguments = parse_adhoc_server_arguments(argc, argv);
    if (arguments.exit_code >= 0) return arguments.exit_code;
    std::cerr << "Cannot start the ad hoc server: this build has no ad hoc server\n";
    return 1;
}

}  // namespace zorvik::startup
