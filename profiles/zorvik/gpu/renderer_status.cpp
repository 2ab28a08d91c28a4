// What the menus and the log are told about the GPU, and the breadcrumbs
// that explain a lost device.
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Answers the menus' and the log's questions about the GPU and handles a few of the renderer's
// failure signals. The text getters work without an impl_ by returning an empty or "Off" answer,
// while gpu_problem and apply_compat_request take health->mutex to copy strings. A compatibility
// request waits in health until apply_compat_request consumes it.
std::string VulkanRenderer::device_name() const { return impl_ ? impl_->device_name : std::string(); }

std::string VulkanRenderer::device_summary() const {
    if (!impl_ || impl_->facts.name.empty()) return {};
    const DeviceFacts& f = impl_->facts;
    return f.name + ", driver " + f.driver_version_text() + ", Vulkan " +
           std::to_string(VK_API_VERSION_MAJOR(f.api_version)) + "." +
           std::to_string(VK_API_VERSION_MINOR(f.api_version)) + "." +
           std::to_string(VK_API_VERSION_PATCH(f.api_version));
}

float VulkanRenderer::display_refresh() const { return impl_ ? impl_->display_refresh_hz : 0.0f; }

std::string VulkanRenderer::gpu_compat_status() const {
    if (!impl_ || !impl_->initialized) return "Off";
    // Tested before plain because turn_on_compat sets both; the other order would report "Off"
    // while the mode is on.
    if (impl_->compat) return "On (" + impl_->compat_reason_text + ")";
    return impl_->health->plain.load() ? "Off (plain shader after a failure)" : "Off";
}

std::string VulkanRenderer::gpu_problem() const {
    if (!impl_) return {};
    std::lock_guard<std::mutex> lock(impl_->health->mutex);
    return impl_->health->problem;
}

void VulkanRenderer::Impl::apply_compat_request() {
    // The exchange consumes the request even when the mode is already on, so one request acts at
    // most once.
    if (!health->compat_requested.exchange(false) || compat) return;
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(health->mutex);
        reason = health->request_reason;
    }
    // turn_on_compat destroys render passes and query pools that submitted frames may still use.
    if (device) vkDeviceWaitIdle(device);
    turn_on_compat(reason);
}

void VulkanRenderer::Impl::breadcrumb(VkCommandBuffer cb, const std::string& label) {
    if (!breadcrumbs.write_marker) return;
    // Numbers start at 1, and label n replaces the one recorded labels.size() markers earlier. If
    // the word at offset 0 reads 7 and the one at 4 reads 5, the GPU reached marker 7 but finished
    // work only up to 5.
    const std::uint32_t n = ++breadcrumbs.recorded;
    breadcrumbs.labels[n % breadcrumbs.labels.size()] = label + " (frame " + std::to_string(frames_presented) + ")";
    breadcrumbs.write_marker(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, breadcrumbs.marker_buffer, 0, n);
    breadcrumbs.write_marker(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, breadcrumbs.marker_buffer, 4, n);
}

bool VulkanRenderer::Impl::picture_beside_cutout() {
    static const bool beside = [] {
        const char* value = std::getenv("ZORVIK_PICTURE_BESIDE_CUTOUT");
        return value && std::strcmp(value, "0") != 0;
    }();
    return beside;
}

void VulkanRenderer::Impl::check_interface_call(VkResult result) {
    static std::uint64_t failures = 0;
    if (result == VK_SUCCESS) return;
    const std::uint64_t before = failures++;
    // Logs failures 1, 601, 1201 and so on, so a call that fails every frame cannot flood the log.
    if (before % 600 == 0) {
        log_line("[ui] a Vulkan call of the interface failed with " + describe_result(result) + " (" +
                 std::to_string(failures) + " so far)");
    }
}

}  // namespace zorvik::gpu
