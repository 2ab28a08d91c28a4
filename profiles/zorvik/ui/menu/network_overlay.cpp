// The network panel at the top right of the game picture.
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/network_texts.h"

namespace zorvik::ui {

namespace {

// No title, resize, scroll or collapse; auto-sized; no saved settings, no
// mouse input, no focus on appearing and out of keyboard and pad navigation.
constexpr ImGuiWindowFlags overlay_flags = 0x3136B;

// Unset and empty both leave the panel off; a value such as 1 turns it on.
bool overlay_from_environment() {
    const char* value = std::getenv("ZORVIK_ADHOC_OVERLAY");
    // Only the single character 0 switches it off: "00" and "false" are on.
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

}  // namespace

void trace_overlay_lines(const char* panel, const std::vector<std::string>& lines) {
    // Read once for the run, so setting the variable later has no effect.
    static const bool on = std::getenv("ZORVIK_TRACE_NETWORK_OVERLAY") != nullptr;
    if (!on) return;
    std::map<std::string, std::string>& last = menu_screens().traced_overlay_lines;
    std::string text;
    // Lines A and B become "A | B"; the first gets no separator because the text is still empty.
    for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
    // A panel seen for the first time gets an empty entry here, so it prints nothing until it has
    // some text.
    std::string& before = last[panel];
    if (before == text) return;
    before = text;
    std::printf("[adhoc-overlay] %s: %s\n", panel, text.c_str());
    std::fflush(stdout);
}

// The returned reference points into the screens' state: the Network tab's toggle writes through
// it, and the environment counts only until a value is stored.
bool& network_overlay_shown() {
    std::optional<bool>& shown = menu_screens().network_overlay_shown;
    if (!shown) shown = overlay_from_environment();
    return *shown;
}

std::vector<std::string> network_overlay_lines(const adhoc::Diagnostics& d,
                                               const std::optional<adhoc::ServerStatus>& hosted) {
    std::vector<std::string> lines;
    lines.push_back(connection_text(d));
    if (hosted) lines.push_back("Hosting: " + players_text(hosted->players.size()));
    lines.push_back("Group: " + group_text(d));
    for (const adhoc::PeerSummary& peer : d.peers) {
        // A peer named Ann that has not been heard gives "  Ann  -".
        lines.push_back("  " + peer.nickname + (peer.heard_ms ? "  " + duration_text(*peer.heard_ms) : "  -"));
    }
    std::uint64_t streams = 0;
    for (const adhoc::SocketSummary& socket : d.sockets) {
        // PDP sockets are left out whatever their state. With one PDP socket, one established
        // socket of another kind and one not established, the count is 1.
        if (socket.kind != "PDP" && socket.state == "established") ++streams;
    }
    lines.push_back("Links " + std::to_string(d.linked_sockets) + "/" + std::to_string(d.open_sockets) + ", streams " +
                    std::to_string(streams));
    lines.push_back("/s " + traffic_text(d.packets_in_per_s, d.packets_out_per_s, d.bytes_in_per_s, d.bytes_out_per_s));
    // Left out while both counts are zero, so the panel grows by a line once there is a problem to
    // show.
    if (d.dropped != 0 || d.timeouts != 0) {
        lines.push_back("Dropped " + std::to_string(d.dropped) + ", timeouts " + std::to_string(d.timeouts));
    }
    return lines;
}

void draw_network_overlay() {
    const adhoc::Diagnostics d = adhoc::Client::get().diagnostics();
    std::optional<adhoc::ServerStatus> hosted;
    // Stays empty when not hosting, which drops the hosting line from the panel.
    if (adhoc_hosting()) hosted = adhoc_host_status();
    const float font = Layer::get().font_size();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot makes this point the window's top right corner, so longer lines grow to the left.
    // With a font size of 20 on a display 1280 wide, the corner is at 1270, 10.
    ImGui::SetNextWindowPos({display.x - font * 0.5f, font * 0.5f}, ImGuiCond_Always, {1.0f, 0.0f});
    ImGui::SetNextWindowBgAlpha(0.7f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {font * 0.5f, font * 0.3f});
    if (ImGui::Begin("##network", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.75f);
        const std::vector<std::string> lines = network_overlay_lines(d, hosted);
        for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
        trace_overlay_lines("network", lines);
    }
    // Dear ImGui needs End after every Begin, also when Begin returned false, so it stands outside
    // the condition.
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace zorvik::ui
