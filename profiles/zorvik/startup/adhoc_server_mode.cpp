/*
 * Runs the ad hoc server as the whole program: it reads the port, starts the server, announces it
 * on the local network, prints the addresses to join by, and sleeps until a signal arrives. The
 * signal handler and the waiting loop share only the atomic stop_requested. Announcing begins
 * after the server has started, and discovery is shut down before the server stops, because the
 * announcement callback refers to the server object on run_adhoc_server's stack.
 */
#include "profiles/zorvik/startup/adhoc_server_mode.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/console.h"
#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/adhoc/local_addresses.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server.h"

namespace zorvik::startup {

std::atomic<bool> stop_requested{false};

// Limited to an atomic store because a signal can interrupt a lock or an allocation half-way; the
// waiting loop notices the flag within about 200 ms.
void on_stop_signal(int) { stop_requested.store(true); }

void wait_for_stop_signal() {
    vosk::platform::handle_stop_signals(on_stop_signal);
    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::optional<std::uint16_t> parse_adhoc_port(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap of 1048576 keeps a long row of digits from overflowing: 9999999 is cut to the
        // cap and stays there, which is still above 65534 and so refused. Reading stops at the
        // first other character, so "5000x" gives 5000.
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(text[i] - '0'), 1ul << 20);
    }
    // strtoul negates a leading minus into a huge value: refused all the same.
    if ((negative && value != 0) || value < 1024 || value > 65534) return std::nullopt;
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
    return result;
}

adhoc::Announcement server_announcement(const adhoc::Server& server, const std::string& name) {
    // One status result supplies both the product and the player count, so the two describe the
    // same moment.
    const adhoc::ServerStatus status = server.status();
    adhoc::Announcement a;
    a.name = name;
    a.product = status.players.empty() ? std::string("TQRZ04172") : status.players.front().product;
    a.players = static_cast<std::uint32_t>(status.players.size());
    return a;
}

int run_adhoc_server(int argc, char** argv) {
    const AdhocServerArguments arguments = parse_adhoc_server_arguments(argc, argv);
    if (arguments.exit_code >= 0) return arguments.exit_code;
    adhoc::ServerConfig config;
    config.port = arguments.port;
    config.log_to_console = true;
    adhoc::Server server;
    if (!server.start(config)) {
        std::cerr << "Cannot start the ad hoc server: " << server.status().error << "\n";
        return 1;
    }
    std::string name = adhoc::local_host_name();
    if (name.empty()) name = "Project Vosk server";
    adhoc::Discovery& discovery = adhoc::Discovery::get();
    // The announcement is built from the server's status at each call of the callback, so it
    // follows players coming and going. The name is captured by value, the server by reference.
    discovery.start_announcing(config.port, [&server, name] { return server_announcement(server, name); });

    // Handled from before the banner on: once "Ctrl+C stops it." is out, it does.
    vosk::platform::handle_stop_signals(on_stop_signal);
    // Only a port other than the default is shown with the address: 27312 adds nothing, 5000 adds
    // ":5000".
    const std::string suffix = config.port == default_adhoc_port ? "" : ":" + std::to_string(config.port);
    std::cout << "Ad hoc server on TCP " << config.port << " and " << adhoc::relay_port_for(config.port)
              << ", announced on the local network as \"" << adhoc::escape_control(name) << "\".\n"
              << "Players join with one of:\n";
    for (const adhoc::LocalAddress& a : adhoc::local_addresses()) {
        std::cout << "  " << a.address << suffix << "   (" << a.kind << ", " << adhoc::escape_control(a.name) << ")\n";
    }
    std::cout << "Ctrl+C stops it." << std::endl;

    wait_for_stop_signal();
    discovery.shutdown();
    server.stop();
    adhoc::Client::get().shutdown();
    return 0;
}

}  // namespace zorvik::startup
