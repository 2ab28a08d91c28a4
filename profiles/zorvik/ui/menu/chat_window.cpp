// The chat: the history, the intake of received and typed lines on every
// game frame, and the window at the bottom left of the game picture.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"
#include "profiles/zorvik/ui/menu/network_texts.h"
#include "profiles/zorvik/ui/text_input.h"

namespace zorvik::ui {

namespace {

constexpr ImGuiWindowFlags overlay_flags = 0x3136B;

// Looking at the last entry is enough, since add_chat_line appends in order of time. An entry
// stamped later than now counts as not recent, so the subtraction is not done with a tick ahead of
// now.
bool newest_is_recent(const std::deque<ChatEntry>& history, std::uint64_t now) {
    return !history.empty() && now >= history.back().tick && now - history.back().tick <= chat_recent_ms;
}

std::string own_name(const adhoc::Diagnostics& d, const char* fallback) {
    return d.nickname.empty() ? fallback : d.nickname;
}

}  // namespace

// Hands out the stored history itself, not a copy, so the intake in chat_frame and the drawing
// work on the same list.
std::deque<ChatEntry>& chat_history() {
    return menu_screens().chat.history;
}

bool& chat_shown() {
    return menu_screens().chat.shown;
}

// Milliseconds on the menu's clock. Entries are stamped with it and compared with it, so ages are
// right only if both sides use this function.
std::uint64_t chat_tick() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(menu_now().time_since_epoch()).count());
}

// The name is joined to the text here, so a later change of nickname leaves older lines as they
// were. The oldest lines leave at the front once the history is over its limit.
void add_chat_line(const std::string& name, const std::string& text) {
    std::deque<ChatEntry>& history = chat_history();
    history.push_back({name + ": " + text, chat_tick()});
    while (history.size() > chat_history_kept) history.pop_front();
}

std::vector<std::string> chat_header_lines(const adhoc::Diagnostics& d) {
    std::vector<std::string> lines;
    std::string first = d.group ? hall_name(*d.group) : "Not in a hall";
    // The peer list does not hold the player, hence the + 1: three peers are shown as four
    // players.
    if (d.group) first += "  -  " + players_text(d.peers.size() + 1);
    if (d.round_trip_ms) {
        // Adding 0.5 before floor rounds to the nearest whole number with halves going up: 12.4
        // becomes 12 and 12.5 becomes 13.
        first += "  -  ping " + std::to_string(static_cast<long long>(std::floor(*d.round_trip_ms + 0.5))) + " ms";
    }
    lines.push_back(std::move(first));
    if (d.group) {
        lines.push_back("  " + own_name(d, "Hunter") + " (you)");
        for (const adhoc::PeerSummary& peer : d.peers) {
            // A peer is marked when nothing was ever heard from it, or when the last data is older
            // than chat_silent_ms.
            const bool silent = !peer.heard_ms || *peer.heard_ms > chat_silent_ms;
            lines.push_back("  " + peer.nickname + (silent ? "  (no data from them)" : ""));
        }
    }
    return lines;
}

// An open chat gets the whole kept history. A closed one filters line by line, so each line drops
// out by its own age and not with the newest one.
std::vector<std::string> chat_window_lines(const std::deque<ChatEntry>& history, bool open, std::uint64_t now) {
    std::vector<std::string> lines;
    for (const ChatEntry& entry : history) {
        if (open || (now >= entry.tick && now - entry.tick <= chat_line_shown_ms)) lines.push_back(entry.text);
    }
    return lines;
}

// Runs the intake and returns whether the overlay has a reason to show. Received lines are taken
// before the player's typed one, so in the same frame they stand above it in the history.
bool chat_frame() {
    adhoc::Client& client = adhoc::Client::get();
    for (adhoc::Client::ChatLine& line : client.take_chat()) add_chat_line(line.name, line.text);
    Layer& layer = Layer::get();
    const int key = layer.take_chat_key();
    // Key 1 toggles the window. Key 2 opens it and starts typing, but is dropped while a text
    // input is already open, so that two inputs do not compete for the keys.
    if (key == 1) {
        chat_shown() = !chat_shown();
    } else if (key == 2 && !text_input_open()) {
        chat_shown() = true;
        layer.begin_chat_typing();
    }
    if (std::optional<std::string> line = layer.take_chat_line()) {
        const std::string name = own_name(client.diagnostics(), "Me");
        client.send_chat(*line);
        // The player's own line goes into the history here, under the nickname, or "Me" while
        // there is none.
        add_chat_line(name, *line);
    }
    return chat_shown() || layer.chat_typing() || newest_is_recent(chat_history(), chat_tick());
}

// Three levels of detail: the shown chat has header, history and key hints; an open menu alone
// adds the full history; otherwise only lines young enough appear.
void draw_chat_overlay(bool menu_open) {
    const std::deque<ChatEntry>& history = chat_history();
    const std::uint64_t now = chat_tick();
    const bool shown = chat_shown();
    if (!shown && !menu_open && !newest_is_recent(history, now)) return;
    Layer& layer = Layer::get();
    const float font = layer.font_size();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot {0, 1} pins the window's bottom left corner, so new lines make it grow upwards and
    // not off the display.
    ImGui::SetNextWindowPos({font * 0.5f, display.y - font * 0.5f}, ImGuiCond_Always, {0.0f, 1.0f});
    ImGui::SetNextWindowBgAlpha(shown ? 0.75f : 0.6f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {font * 0.5f, font * 0.3f});
    if (ImGui::Begin("##chat", nullptr, overlay_flags)) {
        ImGui::SetWindowFontScale(0.85f);
        const ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        if (shown) {
            for (const std::string& line : chat_header_lines(adhoc::Client::get().diagnostics())) {
                // Nicknames are passed as an argument to "%s" and never as the format, so a
                // percent sign in one is printed as it is. TextUnformatted below does the same for
                // the messages.
                ImGui::TextColored(dim, "%s", line.c_str());
            }
            ImGui::Separator();
            if (history.empty()) ImGui::TextColored(dim, "No messages yet");
        }
        const std::vector<std::string> lines = chat_window_lines(history, shown || menu_open, now);
        for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
        trace_overlay_lines("chat", lines);
        if (layer.chat_typing()) {
            // The cursor changes every 500 ms: at tick 1200 the quotient is 2 and it shows, at
            // 1700 it is 3 and a space keeps its place.
            const char* cursor = (now / 500) % 2 == 0 ? "_" : " ";
            ImGui::Text("> %s%s", layer.chat_text().c_str(), cursor);
            ImGui::TextColored(dim, "Enter: send    Esc: cancel");
        } else if (shown) {
            ImGui::TextColored(dim, "PgDn: type    PgUp: close");
        }
    }
    // ImGui wants End after every Begin, even one that returned false, so this stands outside the
    // block.
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace zorvik::ui
