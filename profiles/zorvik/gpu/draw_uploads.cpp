// Uniform blocks in the frame's vertex ring, and texture or frame pixels in
// the frame slot's staging memory for copies on its upload command buffer.
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

// Hands out mapped memory for data the GPU will read, and frees it again by frame slot.
// write_uniform appends to the vertex ring, while stage_upload appends to the current slot's
// staging buffer, created on first use with these 8 MiB, and returns the buffer and offset to copy
// from. Uploads that don't fit get a buffer of their own. release_frame_uploads rewinds and frees
// a slot's uploads, so it must run only once the GPU has finished with them; destroy_upload_buffer
// gives everything back.
constexpr VkDeviceSize staging_bytes = 0x800000;

// Works for any alignment except zero, not just powers of two: 33 with 16 gives 48 - 0 = 48, and
// 32 stays 32.
std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) - (value + alignment - 1) % alignment;
}

}  // namespace

bool VulkanRenderer::Impl::write_uniform(const void* data, std::uint32_t size, std::uint32_t& offset) {
    const std::uint64_t position = round_up(ring_head, uniform_alignment);
    // The check uses the aligned position, so padding counts too: head 100, alignment 64 and size
    // 64 need the ring to reach 192. On failure neither offset nor ring_head changes.
    if (ring_end < position + size || !ring_buffer.mapped) {
        report_space_exhausted("vertex");
        return false;
    }
    std::memcpy(static_cast<std::uint8_t*>(ring_buffer.mapped) + position, data, size);
    offset = static_cast<std::uint32_t>(position);
    ring_head = position + size;
    return true;
}

bool VulkanRenderer::Impl::create_staging_buffer(VkDeviceSize size, VkBuffer& buffer, VkDeviceMemory& memory,
                                                 void*& mapped) {
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
    // Undoes whatever was made so far and leaves all three outputs null, so stage_upload can try
    // again on a later call.
    auto fail = [&] {
        if (buffer) vkDestroyBuffer(device, buffer, nullptr);
        if (memory) vkFreeMemory(device, memory, nullptr);
        buffer = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        mapped = nullptr;
        return false;
    };
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
        // A failed create leaves the handle undefined; nulling it keeps fail from destroying a
        // buffer that was never made.
        buffer = VK_NULL_HANDLE;
        return fail();
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    // Host-coherent memory lets the memcpy calls go without an explicit flush.
    alloc.memoryTypeIndex =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        return fail();
    }
    if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) return fail();
    if (vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail();
    return true;
}

bool VulkanRenderer::Impl::stage_upload(const void* data, std::uint64_t size, VkBuffer& buffer,
                                        std::uint64_t& offset) {
    FrameSlot& s = frame_slots[slot];
    if (!s.upload_buffer || !device) return false;
    if (!s.staging_buffer) {
        if (!create_staging_buffer(staging_bytes, s.staging_buffer, s.staging_memory, s.staging_mapped)) return false;
        s.staging_size = staging_bytes;
        s.staging_fill = 0;
    }
    // Sixteen bytes keeps each copy offset a multiple of texel sizes of 1, 2, 4, 8 or 16 bytes. A
    // fill of 100 puts the next upload at 112.
    const std::uint64_t position = round_up(s.staging_fill, 16);
    if (position + size <= s.staging_size) {
        std::memcpy(static_cast<std::uint8_t*>(s.staging_mapped) + position, data, size);
        s.staging_fill = position + size;
        buffer = s.staging_buffer;
        offset = position;
        return true;
    }
    // staging_fill is left alone on this path, so smaller uploads later in the frame can still use
    // the shared buffer.
    VkBuffer one = VK_NULL_HANDLE;
    VkDeviceMemory one_memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    if (!create_staging_buffer(size, one, one_memory, mapped)) return false;
    std::memcpy(mapped, data, size);
    vkUnmapMemory(device, one_memory);
    // The recorded copy reads this buffer later, so the slot keeps it until release_frame_uploads.
    s.one_shot_buffers.emplace_back(one, one_memory);
    buffer = one;
    offset = 0;
    return true;
}

bool VulkanRenderer::Impl::reuse_buffers() {
    static const bool off = std::getenv("ZORVIK_NO_BUFFER_REUSE") != nullptr;
    return !off && !perf::alternate_off(perf::NewPath::reuse);
}

void VulkanRenderer::Impl::release_frame_uploads(std::uint32_t slot_index) {
    FrameSlot& s = frame_slots[slot_index];
    // Only the current slot is rewound; for another slot just its one-shot buffers and retired
    // textures are dealt with.
    if (slot_index == slot) {
        s.staging_fill = 0;
        uploads_this_frame = 0;
    }
    if (!device) return;
    for (auto& [buffer, memory] : s.one_shot_buffers) {
        vkDestroyBuffer(device, buffer, nullptr);
        vkFreeMemory(device, memory, nullptr);
    }
    s.one_shot_buffers.clear();
    if (s.retired.empty()) return;
    // In-between presents may still sample them; a later call retries.
    for (VkFence fence : between_fences) {
        // Polls rather than waits. One unsignalled fence keeps the whole retired list for a later
        // call.
        if (fence && vkGetFenceStatus(device, fence) != VK_SUCCESS) return;
    }
    for (Texture& t : s.retired) destroy_texture(t);
    s.retired.clear();
}

// Nothing here waits for the GPU, so its work on these objects must have ended before the call.
void VulkanRenderer::Impl::destroy_upload_buffer() {
    destroy_mapped_buffer(upload_staging);
    for (FrameSlot& s : frame_slots) {
        if (device) {
            if (s.staging_mapped) vkUnmapMemory(device, s.staging_memory);
            if (s.staging_buffer) vkDestroyBuffer(device, s.staging_buffer, nullptr);
            if (s.staging_memory) vkFreeMemory(device, s.staging_memory, nullptr);
            for (auto& [buffer, memory] : s.one_shot_buffers) {
                vkDestroyBuffer(device, buffer, nullptr);
                vkFreeMemory(device, memory, nullptr);
            }
            for (Texture& t : s.retired) destroy_texture(t);
        }
        // Cleared even without a device, so no stale handle remains and stage_upload would create
        // a new buffer.
        s.staging_buffer = VK_NULL_HANDLE;
        s.staging_memory = VK_NULL_HANDLE;
        s.staging_mapped = nullptr;
        s.staging_size = 0;
        s.staging_fill = 0;
        s.one_shot_buffers.clear();
        s.retired.clear();
    }
}

}  // namespace zorvik::gpu
