// Stand-in until the real one lands: the renderer's view of replacement
// images on the GPU and of the texture dumper, with nothing resident.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "profiles/zorvik/gpu/texture_replacement.h"

namespace zorvik::gpu {

class TexturePack;

class ReplacementTextures {
public:
    struct Device {
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        std::uint32_t queue_family = 0;
        VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    };
    bool initialize(const Device& device, std::string& error);
    void set_sharp(bool sharp);
    void clear();
    void begin_frame(std::uint64_t frame);
    // The set of a resident replacement; null while it is not resident.
    VkDescriptorSet descriptor(const std::shared_ptr<Replacement>& replacement, const TexturePack& pack,
                               std::uint64_t frame);
    std::uint64_t resident_count() const;
    std::uint64_t resident_bytes() const;
    void shutdown();

private:
    bool sharp_ = false;
};

class TextureDumper {
public:
    explicit TextureDumper(const std::filesystem::path& folder) : folder_(folder) {}

private:
    std::filesystem::path folder_;
};

bool texture_pack_trace();

}  // namespace zorvik::gpu
