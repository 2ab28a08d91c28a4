// Frame write-back buffers (the shown picture at 480 x 272 for games that
// read their own frame buffer) and the GPU timestamps of each frame.
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

bool cached_readback_allowed() {
    static const bool allowed = std::getenv("ZORVIK_NO_CACHED_READBACK") == nullptr;
    return allowed;
}

}  // namespace

// Makes one 480 x 272 image shared by all slots and one mapped buffer per slot, so a slot's pixels
// can wait for the CPU while another slot is recorded. A failure returns at once and leaves what
// was made so far to destroy_writeback.
bool VulkanRenderer::Impl::create_writeback(std::string& error) {
    VkImageView no_view = VK_NULL_HANDLE;
    if (!create_image(writeback_width, writeback_height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, writeback.image,
                      writeback.image_memory, no_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        return false;
    }
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &properties);
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    for (std::uint32_t s = 0; s < frame_slots.size(); ++s) {
        WritebackBuffer& b = frame_slots[s].writeback;
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = writeback_bytes;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (!check_result(vkCreateBuffer(device, &info, nullptr, &b.buffer), "vkCreateBuffer", error)) return false;
        VkMemoryRequirements req{};
        vkGetBufferMemoryRequirements(device, b.buffer, &req);
        // The fallback when no cached type is found or allowed: uncached reads are slower but need
        // no invalidation.
        std::uint32_t type = find_memory_type(req.memoryTypeBits, visible | coherent);
        // These two flags are shared by all slots although each pass sets them. That holds because
        // the buffers are created alike, so they have the same choice of memory types.
        writeback.cached = false;
        writeback.coherent = true;
        if (cached_readback_allowed()) {
            // The CPU reads every byte: host-cached memory is much faster to read.
            const auto allowed = [&](std::uint32_t i, VkMemoryPropertyFlags want) {
                // memoryTypeBits has one bit per type index: 0b1010 permits types 1 and 3 only.
                // All the wanted property flags must be present, not just some.
                return (req.memoryTypeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & want) == want;
            };
            // The first search wants cached memory that is also coherent; the second accepts
            // cached alone, at the price of an invalidate before each read. The lowest matching
            // index wins.
            int found = -1;
            for (std::uint32_t i = 0; i < properties.memoryTypeCount && found < 0; ++i) {
                if (allowed(i, visible | coherent | cached)) found = static_cast<int>(i);
            }
            for (std::uint32_t i = 0; i < properties.memoryTypeCount && found < 0; ++i) {
                if (allowed(i, visible | cached)) found = static_cast<int>(i);
            }
            if (found >= 0) {
                type = static_cast<std::uint32_t>(found);
                writeback.cached = true;
                writeback.coherent = (properties.memoryTypes[type].propertyFlags & coherent) != 0;
            }
        }
        if (s == 0) {
            log_line("[render] frame write-back in memory type " + std::to_string(type) + " (" +
                     (writeback.cached ? "host cached" : "host uncached") + ", " +
                     (writeback.coherent ? "coherent" : "not coherent") + ")");
        }
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type;
        if (!check_result(vkAllocateMemory(device, &alloc, nullptr, &b.memory), "vkAllocateMemory", error)) {
            return false;
        }
        if (!check_result(vkBindBufferMemory(device, b.buffer, b.memory, 0), "vkBindBufferMemory", error)) {
            return false;
        }
        // Stays mapped until destroy_writeback, so collecting a frame needs no map call.
        if (!check_result(vkMapMemory(device, b.memory, 0, writeback_bytes, 0, &b.mapped), "vkMapMemory", error)) {
            return false;
        }
    }
    return true;
}

// Also cleans up after a create_writeback that stopped half way: Vulkan ignores null handles in
// destroy and free calls, but unmapping needs memory that is mapped, hence the test. The GPU must
// no longer be using the buffers or the image.
void VulkanRenderer::Impl::destroy_writeback() {
    for (FrameSlot& s : frame_slots) {
        WritebackBuffer& b = s.writeback;
        if (device) {
            if (b.mapped) vkUnmapMemory(device, b.memory);
            vkDestroyBuffer(device, b.buffer, nullptr);
            vkFreeMemory(device, b.memory, nullptr);
        }
        b = WritebackBuffer{};
    }
    if (device) {
        vkDestroyImage(device, writeback.image, nullptr);
        vkFreeMemory(device, writeback.image_memory, nullptr);
    }
    writeback.image = VK_NULL_HANDLE;
    writeback.image_memory = VK_NULL_HANDLE;
    // A held frame that was not stored yet is given up.
    writeback.frame.ready = false;
}

// Makes GPU writes visible to the CPU in memory that is not coherent; does nothing for coherent
// memory. The whole allocation is named, so no offset or size has to be rounded to the device's
// atom size.
void VulkanRenderer::Impl::invalidate_writeback(VkDeviceMemory memory) {
    if (!memory || writeback.coherent) return;
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
    vkInvalidateMappedMemoryRanges(device, 1, &range);
}

// Moves a slot's finished copy into the single held frame, where write_back_frame picks it up. An
// earlier frame that is still held gets overwritten. With `wait` false the caller must already
// know that the slot's GPU work is done.
void VulkanRenderer::Impl::collect_writeback(std::uint32_t slot_index, bool wait) {
    FrameSlot& s = frame_slots[slot_index];
    WritebackBuffer& b = s.writeback;
    if (!b.pending || !b.mapped) return;
    const auto started = std::chrono::steady_clock::now();
    if (wait && s.fence) wait_counted(s.fence, "the write-back of a frame");
    WritebackFrame& frame = writeback.frame;
    frame.pixels.resize(writeback_pixels);
    // Belongs between the fence wait and the copy: earlier, the GPU might still be writing; later,
    // the CPU could read stale cache lines.
    invalidate_writeback(b.memory);
    std::memcpy(frame.pixels.data(), b.mapped, writeback_bytes);
    frame.address = b.address;
    frame.stride = b.stride;
    frame.format = b.format;
    frame.ready = true;
    // Frees the buffer for the next copy and makes a second call for this slot return early.
    b.pending = false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    perf::counters().note_stall(9, static_cast<std::uint64_t>(ns.count()));
}

// Opens a timed stretch of GPU work. Each slot has 32 queries, so at most 16 segments fit; further
// ones go untimed. A call while a segment is open does nothing.
void VulkanRenderer::Impl::begin_gpu_segment(VkCommandBuffer cb) {
    if (!timestamp_pool || segment_open || next_query + 2 > 32) return;
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timestamp_pool, gpu_timer_base() + next_query);
    segment_open = true;
}

void VulkanRenderer::Impl::end_gpu_segment(VkCommandBuffer cb) {
    if (!segment_open) return;
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamp_pool, gpu_timer_base() + next_query + 1);
    // Advances only when a segment closes, so next_query counts complete pairs and a segment left
    // open is never included.
    next_query += 2;
    segment_open = false;
}

// Reads the timestamps of a slot's last submission without waiting for them and turns them into
// milliseconds.
void VulkanRenderer::Impl::collect_gpu_time(std::uint32_t slot_index) {
    FrameSlot& s = frame_slots[slot_index];
    if (!timestamp_pool || s.queries_written == 0) return;
    // Room for 32 queries of two words each: the timestamp and its availability.
    std::uint64_t values[64]{};
    const std::uint32_t written = s.queries_written;
    // Reset before the results are known, so one set of queries is read at most once, even if the
    // read fails.
    s.queries_written = 0;
    const VkResult result =
        vkGetQueryPoolResults(device, timestamp_pool, slot_index * 32, written, sizeof(values), values,
                              2 * sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // VK_NOT_READY is let through, because the availability words tell which timestamps have
    // arrived.
    if (result != VK_SUCCESS && result != VK_NOT_READY) return;
    const double ticks = gpu_ticks(values, written, timestamp_mask);
    // A negative result leaves the last measured time in place.
    if (ticks >= 0.0) {
        // timestamp_period is in nanoseconds per tick: 100000 ticks of 50 ns make 5 ms.
        last_gpu_ms = ticks * timestamp_period / 1000000.0;
        perf::counters().note_gpu_ms(last_gpu_ms);
    }
}

}  // namespace zorvik::gpu
