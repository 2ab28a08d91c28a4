// pipeline_cache.bin and pipeline_keys.bin: loading, the background prewarm
// of earlier runs' keys, the report of new pipelines and the saving.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// The opened flag tells a missing file from an empty one, since both return no bytes.
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path, bool& opened) {
    std::ifstream in(path, std::ios::binary);
    opened = static_cast<bool>(in);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Failure is logged here, and both savers below ignore the result, so an unwritable folder does
// not stop rendering.
bool write_partial(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::string error;
    const bool ok = vosk::platform::write_file_atomic(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error, ".partial");
    if (!ok) log_line("[render] cannot write " + zorvik::printable(path.string() + ": " + error));
    return ok;
}

}  // namespace

void VulkanRenderer::Impl::load_pipeline_cache() {
    // Neither of these early returns creates a cache, and prewarming and both savers depend on one
    // having been made.
    if (compat) {
        log_line("[render] pipeline cache off (GPU compatibility mode)");
        return;
    }
    if (std::getenv("ZORVIK_NO_PIPELINE_CACHE")) {
        log_line("[render] pipeline cache off (ZORVIK_NO_PIPELINE_CACHE)");
        return;
    }
    pipeline_cache_path = data_folder / "pipeline_cache.bin";
    bool opened = false;
    std::vector<std::uint8_t> data = read_whole_file(pipeline_cache_path, opened);
    const char* dropped = nullptr;
    if (!data.empty()) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(physical_device, &properties);
        // Data from another device or driver is dropped before the driver sees it, and the cache
        // then starts empty.
        switch (check_pipeline_cache_header(data, properties.vendorID, properties.deviceID,
                                            properties.pipelineCacheUUID)) {
        case CacheHeaderCheck::usable: break;
        case CacheHeaderCheck::too_short: dropped = "too short"; break;
        case CacheHeaderCheck::foreign: dropped = "made by another device or driver"; break;
        }
        if (dropped) data.clear();
    }
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    // The driver may still refuse data with a matching header, so a second attempt is made without
    // any. Clearing the data also makes the log below call the cache new.
    if (vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache) != VK_SUCCESS) {
        pipeline_cache = VK_NULL_HANDLE;
        data.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache) != VK_SUCCESS) {
            pipeline_cache = VK_NULL_HANDLE;
            log_line("[render] no pipeline cache: vkCreatePipelineCache failed");
            return;
        }
    }
    if (!data.empty()) {
        // Rounded up to whole KiB: 1 byte shows as 1 and 1025 bytes as 2.
        log_line("[render] pipeline cache: " + std::to_string((data.size() + 1023) / 1024) + " KiB from " +
                 zorvik::printable_path(pipeline_cache_path));
    } else if (dropped) {
        log_line(std::string("[render] pipeline cache: new, the old one was ") + dropped);
    } else {
        log_line("[render] pipeline cache: new");
    }
}

void VulkanRenderer::Impl::prewarm_pipelines() {
    if (!pipeline_cache || std::getenv("ZORVIK_NO_PIPELINE_PREWARM")) return;
    // Set before the file is read, so a first run without a key file can still save its keys. When
    // prewarming is switched off the path is not set here, and save_pipeline_keys does nothing
    // while it is empty.
    keys_path = pipeline_cache_path.parent_path() / "pipeline_keys.bin";
    bool opened = false;
    const std::vector<std::uint8_t> bytes = read_whole_file(keys_path, opened);
    if (!opened) return;
    std::optional<std::vector<PipelineKey>> keys = decode_pipeline_keys(bytes);
    if (!keys) return;
    // Reset before the thread starts, or an earlier stop request would end it at its first key.
    prewarm->stop = false;
    prewarm_started = true;
    // Assigning over a thread that is still joinable ends the program, so an earlier prewarm must
    // be joined through stop_prewarm first.
    prewarm->thread = std::thread(&Impl::run_prewarm, this, std::move(*keys));
}

void VulkanRenderer::Impl::run_prewarm(std::vector<PipelineKey> keys) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t count = 0;
    for (const PipelineKey& key : keys) {
        if (prewarm->stop.load()) break;
        {
            // The lock covers only the lookup; the slow pipeline creation runs outside it, so
            // other users of the map are not held up.
            std::lock_guard<std::mutex> lock(prewarm->mutex);
            if (prewarm->pipelines.count(key)) continue;
        }
        const VkPipeline pipeline = create_pipeline(key);
        if (!pipeline) continue;
        {
            std::lock_guard<std::mutex> lock(prewarm->mutex);
            // The key may have been added while this pipeline was being made. The one already in
            // the map stays, because it may be in use, and the duplicate is destroyed.
            if (!prewarm->pipelines.emplace(key, pipeline).second) vkDestroyPipeline(device, pipeline, nullptr);
        }
        ++count;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    log_line("[render] " + std::to_string(count) + " pipelines of earlier runs made in the background in " +
             one_decimal(ms) + " ms");
}

// The flag is read between keys, so the join may wait for the pipeline being made at that moment.
// This must come before the device is destroyed, as the thread creates pipelines on it.
void VulkanRenderer::Impl::stop_prewarm() {
    prewarm->stop = true;
    if (prewarm->thread.joinable()) prewarm->thread.join();
}

void VulkanRenderer::Impl::report_pipelines(bool now) {
    if (new_pipelines == 0 && !cache_dirty) return;
    // Unless forced, waits until three seconds have passed without a new pipeline, so a burst
    // gives one log line and one save.
    if (!now && std::chrono::steady_clock::now() - last_new_pipeline < std::chrono::seconds(3)) return;
    if (new_pipelines) {
        pipelines_created += new_pipelines;
        log_line("[render] " + std::to_string(new_pipelines) + " new pipeline" + (new_pipelines == 1 ? "" : "s") +
                 " in " + one_decimal(new_pipeline_ms) + " ms, " + std::to_string(pipelines_created) + " so far" +
                 (pipeline_cache ? "; pipeline cache saved" : ""));
        new_pipelines = 0;
        new_pipeline_ms = 0.0;
    }
    save_pipeline_cache();
    save_pipeline_keys();
}

void VulkanRenderer::Impl::save_pipeline_cache() {
    if (!pipeline_cache || !cache_dirty) return;
    // Cleared before the attempt, so a failed save is not retried until the flag is set again.
    cache_dirty = false;
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device, pipeline_cache, &size, nullptr) != VK_SUCCESS || size == 0) return;
    std::vector<std::uint8_t> data(size);
    // The first call asks for the size, the second fetches the data. If the cache grew in between,
    // Vulkan returns VK_INCOMPLETE and this save is skipped.
    if (vkGetPipelineCacheData(device, pipeline_cache, &size, data.data()) != VK_SUCCESS || size == 0) return;
    // The second call may have written fewer bytes than were reserved.
    data.resize(size);
    write_partial(pipeline_cache_path, data);
}

void VulkanRenderer::Impl::save_pipeline_keys() {
    if (!keys_dirty || keys_path.empty()) return;
    keys_dirty = false;
    std::vector<PipelineKey> keys;
    for (const auto& [key, pipeline] : pipelines) keys.push_back(key);
    {
        std::lock_guard<std::mutex> lock(prewarm->mutex);
        // Prewarmed keys are kept even if this run has not drawn with them, so they survive into
        // the next file. The lock is released before the slow write.
        for (const auto& [key, pipeline] : prewarm->pipelines) keys.push_back(key);
    }
    write_partial(keys_path, encode_pipeline_keys(keys));
}

}  // namespace zorvik::gpu
