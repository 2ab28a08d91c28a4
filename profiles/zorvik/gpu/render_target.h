// Render targets (one per guest frame buffer address), frame slots and the
// write-back records, with the lookups over them that need no GPU.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "profiles/zorvik/gpu/gpu_decode_check.h"
#include "profiles/zorvik/gpu/texture_packs/texture_replacement.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

struct Target {
    VkImage color_image = VK_NULL_HANDLE;
    VkDeviceMemory color_memory = VK_NULL_HANDLE;
    VkImageView color_view = VK_NULL_HANDLE;
    VkImage depth_image = VK_NULL_HANDLE;
    VkDeviceMemory depth_memory = VK_NULL_HANDLE;
    VkImageView depth_view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    bool layouts_ready = false;  // both images have left the undefined layout
    std::uint32_t stride = 512;  // guest pixels per row
    std::uint32_t format = 3;    // GE pixel format; 3 is 8888
    std::uint64_t last_frame = 0;
    std::uint64_t generation = 0;
    std::uint64_t use_serial = 0;
    std::vector<std::uint32_t> guest_words;  // one guest word every 256 bytes from the address
    std::uint32_t uploaded_frames = 0;       // processor-drawn frames copied in

    // Copy of the picture for sampling it as a texture.
    VkImage copy_image = VK_NULL_HANDLE;
    VkDeviceMemory copy_memory = VK_NULL_HANDLE;
    VkImageView copy_view = VK_NULL_HANDLE;
    VkImageView copy_opaque_view = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 2> copy_sets{};
    std::uint64_t copy_generation = 0;
    bool copy_valid = false;
};

struct WritebackBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    bool pending = false;
    std::uint32_t address = 0;
    std::uint32_t stride = 0;
    std::uint32_t format = 0;
};

struct Replacement;
struct Texture;

struct FrameSlot {
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkCommandBuffer upload_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::uint32_t queries_written = 0;
    std::uint32_t region = 0;
    WritebackBuffer writeback;
    std::vector<Texture> retired;  // destroyed once the slot's fence has passed
    // Uploads of the frame: the 8 MiB staging buffer filled front to back
    // and buffers of uploads too big for it, freed once the fence has passed.
    VkBuffer staging_buffer = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    void* staging_mapped = nullptr;
    VkDeviceSize staging_size = 0;
    VkDeviceSize staging_fill = 0;
    std::vector<std::pair<VkBuffer, VkDeviceMemory>> one_shot_buffers;
    // Draws of the frame whose GPU-decoded vertices are compared with the
    // CPU decoder's: the draws, their CPU vertices, a mark per vertex that
    // their indices use, and the vertices expected so far.
    std::vector<CheckedDraw> checked_draws;
    std::vector<Vertex> checked_vertices;
    std::vector<std::uint8_t> checked_marks;
    std::uint32_t checked_count = 0;
};

struct WritebackFrame {
    std::uint32_t address = 0;
    std::uint32_t stride = 0;
    std::uint32_t format = 0;
    std::vector<std::uint32_t> pixels;  // 480 x 272 RGBA8, row-major
    bool ready = false;
};

inline constexpr std::uint32_t writeback_width = 480;
inline constexpr std::uint32_t writeback_height = 272;
inline constexpr std::uint32_t writeback_pixels = writeback_width * writeback_height;
inline constexpr VkDeviceSize writeback_bytes = VkDeviceSize{writeback_pixels} * 4;

struct Writeback {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    bool cached = false;
    bool coherent = true;
    WritebackFrame frame;
};

// A texture on the GPU: R8G8B8A8_UNORM, one level, sampled through set 0.
struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::uint64_t serial = 0;
    std::uint16_t height_hint = 0;
    std::uint64_t retry_frame = 0;  // no new descriptor attempt before this frame
    std::shared_ptr<Replacement> replacement;  // the loaded pack's image for it, or null
    std::uint64_t key = 0;  // the texture key; 0 for the white texture
};

// A host-visible, coherent buffer mapped for its whole life.
struct MappedBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
    std::uint32_t memory_type = 0;
};

struct FramebufferTexture {
    const Target* target = nullptr;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// The load ops of a pass by its cleared bits (bit 0 colour, bit 1 depth):
// what the pass's first draw clears whole is not loaded but cleared to that
// draw's values, which costs a software rasteriser far less than the draw.
struct PassLoads {
    VkAttachmentLoadOp color = VK_ATTACHMENT_LOAD_OP_LOAD;
    VkAttachmentLoadOp depth = VK_ATTACHMENT_LOAD_OP_LOAD;
};
PassLoads pass_loads(std::uint32_t cleared);

// Whether a texture is in fact a render target whose guest memory the game has
// not rewritten since it was drawn; null target when not.
FramebufferTexture find_framebuffer_texture(const std::map<std::uint32_t, Target>& targets,
                                            const kestle::GuestMemory& memory, const TextureState& texture);

// GPU ticks of a slot's timestamp pairs: `values` holds (value, availability)
// for each written query; pairs (0, 1), (2, 3), ... count when both are
// available, each difference masked to the valid bits. Negative when no pair counted.
double gpu_ticks(const std::uint64_t* values, std::uint32_t written, std::uint64_t mask);

}  // namespace zorvik::gpu
