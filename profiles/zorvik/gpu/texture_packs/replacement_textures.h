// Replacement images of the open texture pack on the GPU: uploaded on the
// first draw that asks once a loader has decoded them, with their mip chain
// made by GPU blits; limited uploads per frame; images no draw asked for in
// the last four frames evicted, oldest first, above a memory budget or a
// count. Every call comes from the emulation thread.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_replacement.h"

namespace zorvik::gpu {

class TexturePack;

// One replacement on the GPU.
struct ReplacementResident {
    std::shared_ptr<Replacement> replacement;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::uint64_t bytes = 0;      // what the image's memory requirements ask for
    std::uint64_t last_used = 0;  // last frame a draw asked for it
    VkFence pending = VK_NULL_HANDLE;  // its upload's fence while the upload may run
};

// The budget in bytes for a ZORVIK_TEXTURE_PACK_MEMORY text (null: unset):
// whole megabytes, at least 64, trailing text ignored; otherwise 1024 MB.
std::uint64_t texture_pack_memory_budget(const char* text);

// Mip levels of a full chain down to 1x1.
std::uint32_t replacement_mip_levels(std::uint32_t width, std::uint32_t height);

class ReplacementTextures {
public:
    using Resident = ReplacementResident;
    struct Device {
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        std::uint32_t queue_family = 0;
        VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // one combined image sampler at binding 0
    };
    struct Upload {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
    };

    // Pixel bytes uploaded per frame, beyond the first upload of the frame.
    static constexpr std::uint64_t frame_upload_limit = 33554432;
    // Residents at most: the descriptor pool's sets.
    static constexpr std::uint64_t max_residents = 4096;
    // A ready image no draw asked for in this many frames gives its pixels back.
    static constexpr std::uint64_t ready_release_frames = 60;

    ReplacementTextures() = default;
    ~ReplacementTextures() = default;  // host memory only: `shutdown` releases the Vulkan objects
    ReplacementTextures(const ReplacementTextures&) = delete;
    ReplacementTextures& operator=(const ReplacementTextures&) = delete;
    ReplacementTextures& operator=(ReplacementTextures&&) = default;

    bool initialize(const Device& device, std::string& error);
    void set_sharp(bool sharp);
    // Retires finished uploads, evicts above the budget or count, and gives
    // back the pixels of ready images that are no longer drawn.
    void begin_frame(std::uint64_t frame);
    // The set of a resident replacement; null while it is not on the GPU
    // (it is requested from the pack, or uploaded when ready).
    VkDescriptorSet descriptor(const std::shared_ptr<Replacement>& replacement, TexturePack& pack,
                               std::uint64_t frame);
    // Before the pack closes, with the device idle: nothing stays resident.
    void clear();
    void shutdown();
    std::uint64_t resident_bytes() const { return resident_total; }
    std::uint64_t resident_count() const { return residents.size(); }
    std::uint64_t memory_budget() const { return budget; }
    std::uint64_t uploads_in_flight() const { return uploads.size(); }

private:
    bool upload(Replacement& replacement, Resident& resident);
    void write_descriptor(const Resident& resident);
    void destroy(Resident& resident);
    void release(Upload& upload);
    std::uint32_t memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const;
    VkSampler sampler_for(ReplacementFilter filter) const;

    Device dev;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    bool sharp = false;
    std::unordered_map<Replacement*, std::unique_ptr<Resident>> residents;
    std::vector<Upload> uploads;
    std::uint64_t resident_total = 0;
    std::uint64_t budget = 0;
    std::uint64_t upload_frame = 0;
    std::uint64_t frame_upload_bytes = 0;
    bool over_budget_reported = false;
    // `initialize` succeeded: without it `descriptor` hands out nothing (the
    // user may switch a pack on later although the GPU side never started).
    bool initialized = false;
    // Requested, not yet resident: watched so that decoded pixels nobody
    // draws do not hold the loaders back. `waiting_pack` is the pack they
    // came from (forgotten by `clear`, which comes before the pack goes).
    std::vector<std::shared_ptr<Replacement>> waiting;
    TexturePack* waiting_pack = nullptr;
};

}  // namespace zorvik::gpu
