/*
 * Runs a copy in the calling frame or on a worker thread, depending on its size, and draws how far
 * it got. The worker reports through two atomics, which the screen's thread reads. The join in
 * take_finished() makes the work's results readable there.
 */
#include "profiles/zorvik/ui/data/data_copy.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/file_browser.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

bool DataCopy::run(std::uint64_t total_bytes, Work work) {
    // Blocks until earlier background work ended: assigning to a thread that is still joinable
    // would terminate the program.
    join();
    ended_.store(false);
    done_.store(0);
    total_ = total_bytes;
    vosk::platform::CopyControl control;
    control.progress = [this](std::uint64_t bytes) { done_.fetch_add(bytes); };
    if (total_bytes > kInFrameBytes) {
        try {
            thread_ = std::thread([this, work = std::move(work), control] {
                work(control);
                ended_.store(true);
            });
            return false;
        } catch (const std::system_error&) {
            // No thread to be had: the copy runs here, and the frame waits.
        }
    }
    work(control);
    return true;
}

bool DataCopy::take_finished() {
    // A finished thread stays joinable, so busy() holds until this join.
    if (!thread_.joinable() || !ended_.load()) return false;
    thread_.join();
    return true;
}

void DataCopy::draw(const std::string& title, const std::string& what) const {
    section(title.c_str());
    ImGui::Dummy({0.0f, px(6)});
    const std::uint64_t done = bytes_done();
    const double f = total_ == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    char caption[160];
    // Rounded down, so 999 of 1000 bytes shows 99%; a total of zero shows 0%.
    std::snprintf(caption, sizeof caption, "%d%%   %s of %s", static_cast<int>(std::floor(f * 100.0)),
                  human_size(done).c_str(), human_size(total_).c_str());
    ImGui::Indent(px(16));
    progress_bar(static_cast<float>(f), caption);
    ImGui::Unindent(px(16));
    indented_paragraph(what);
}

}  // namespace zorvik::ui
