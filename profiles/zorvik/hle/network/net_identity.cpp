/*
 * Works out who the console is on the ad hoc network and starts the client with it.
 * adhoc_start_client gathers server, nickname, MAC and product into one Identity. The MAC is
 * settled once and kept in mac_cache, while the name and server are read from the settings at each
 * call. A hosted session's port, supplied through adhoc_hosted_port_source, takes precedence over
 * the configured server.
 */
#include "profiles/zorvik/hle/network/net_identity.h"

#include <cstdio>
#include <optional>
#include <random>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik {

namespace {

std::optional<adhoc::Mac>& mac_cache() {
    static std::optional<adhoc::Mac> cache;
    return cache;
}

}  // namespace

std::optional<adhoc::Mac> parse_adhoc_mac(const std::string& text) {
    unsigned int f[6] = {};
    // sscanf must fill all six fields; "02:11:22" gives 3 and is refused.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6) {
        return std::nullopt;
    }
    adhoc::Mac mac{};
    for (int i = 0; i < 6; ++i) {
        // %x accepts more than two digits, so "1ff" parses as 511 and has to be refused here
        // before the cast would cut it to 255.
        if (f[i] > 255) return std::nullopt;
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f[i]);
    }
    // A group address cannot name one console.
    if ((mac[0] & 1) != 0) return std::nullopt;
    return mac;
}

namespace {

adhoc::Mac random_local_mac() {
    std::random_device source;
    adhoc::Mac mac{};
    for (auto& byte : mac) byte = static_cast<std::uint8_t>(source() & 0xFF);
    // Clears the group bit and sets the locally administered bit: a random 0x31 becomes 0x32. The
    // result therefore passes the group check in parse_adhoc_mac when it is loaded again from the
    // settings.
    mac[0] = static_cast<std::uint8_t>((mac[0] & ~1u) | 2u);
    if (mac[1] == 0) mac[1] = 1;
    return mac;
}

}  // namespace

adhoc::Mac adhoc_mac_address() {
    std::optional<adhoc::Mac>& cache = mac_cache();
    // Once filled, the cache wins over the settings, so a MAC edited during the run is not picked
    // up by this function.
    if (cache) return *cache;
    if (const std::optional<adhoc::Mac> configured = parse_adhoc_mac(settings::current().mac)) {
        cache = configured;
        return *cache;
    }
    cache = random_local_mac();
    // The random address is stored only when nothing overrides network.mac; otherwise it lives in
    // the cache alone.
    if (settings::overridden_by("network.mac") == nullptr) {
        settings::current().mac = adhoc::format_mac(*cache);
        settings::save_in_background();
    }
    return *cache;
}

std::string adhoc_player_name() {
    const settings::Settings& s = settings::current();
    std::string name = !s.nickname.empty() ? s.nickname : !s.name.empty() ? s.name : std::string("Project Vosk");
    // 127 bytes and a terminator fill the 128 bytes that a peer record gives a nickname. The cut
    // counts bytes, not characters.
    if (name.size() > 127) name.resize(127);
    return name;
}

std::function<std::uint16_t()>& adhoc_hosted_port_source() {
    static std::function<std::uint16_t()> source;
    return source;
}

std::string adhoc_server_address() {
    const std::function<std::uint16_t()>& hosted = adhoc_hosted_port_source();
    // An unset source is tested before it is called, since calling an empty std::function throws.
    // Port 0 falls through to the configured server.
    if (const std::uint16_t port = hosted ? hosted() : 0; port != 0) {
        return port == adhoc::default_control_port ? std::string("127.0.0.1")
                                                   : "127.0.0.1:" + std::to_string(port);
    }
    return settings::current().server;
}

void adhoc_start_client() {
    adhoc::Identity identity;
    identity.server = settings::current().adhoc ? adhoc_server_address() : std::string();
    identity.nickname = adhoc_player_name();
    identity.mac = adhoc_mac_address();
    // Copied at this moment, so the product has to be in net_state() before the start, as ctl_init
    // arranges.
    identity.product = net_state().product;
    adhoc::Client::get().start(identity);
}

}  // namespace zorvik
