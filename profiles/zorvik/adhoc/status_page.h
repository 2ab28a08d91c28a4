#pragma once

// The server status page: an XML document at https://<host>/status.xml that
// lists the server's groups (halls) with their players. The menus call
// server_halls every frame; it never waits for the network and starts at
// most one background fetch at a time, at most every ten seconds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::adhoc {

struct HallInfo {
    std::string name;
    std::uint32_t user_count = 0;
    std::vector<std::string> users;
};

struct ServerHalls {
    bool ready = false;
    std::string error;
    std::string server;
    std::uint32_t age_seconds = 0;
    std::vector<HallInfo> halls;
};

inline constexpr std::size_t status_page_limit = 1048576;

// The cached answer for the server; starts a fetch when it is missing,
// belongs to another server or is older than ten seconds.
ServerHalls server_halls(const std::string& server, const std::string& prefix);

struct StatusPage {
    std::string body;
    std::string error;  // empty on success
};

// How the page is fetched. Certificates are always checked; tests point the
// trust at a CA of their own.
struct StatusPageOptions {
    std::string ca_file;  // empty: the system's store
};
// The options every fetch uses; set before the first fetch.
StatusPageOptions& status_page_options();

StatusPage fetch_status_page(const std::string& server, const StatusPageOptions& options);
std::vector<HallInfo> parse_halls(std::string_view body, std::string_view prefix);
std::string xml_attribute(std::string_view body, std::size_t tag_start, std::size_t tag_end, std::string_view name);

}  // namespace zorvik::adhoc
