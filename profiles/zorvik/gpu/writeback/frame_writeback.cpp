// Guest VRAM kept in step with the render targets: the shown frame's
// write-back (stored one flip later), the read-back a block transfer waits
// for, and the guest-word samples that tell whether the game rewrote a
// target's memory since.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/gpu/writeback/frame_store.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {
namespace {

// Drops the top three address bits so that mirrors of the same memory compare equal: 0x44000000
// and 0x04000000 both become 0x04000000.
constexpr std::uint32_t address_mask = 0x1FFFFFFF;

bool no_fb_textures() {
    static const bool set = std::getenv("ZORVIK_NO_FB_TEXTURES") != nullptr;
    return set;
}

bool trace_fb_textures() {
    static const bool set = std::getenv("ZORVIK_TRACE_FB_TEXTURES") != nullptr;
    return set;
}

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

// Records the copy of a target into the current slot's write-back buffer; the pixels reach guest
// memory only after the GPU has run it. Returns false when there is nothing to copy or recording
// fails.
bool VulkanRenderer::Impl::record_writeback(std::uint32_t address) {
    const auto it = targets.find(address);
    // The lookup needs the exact key of the target. The second test admits only addresses whose
    // region byte is 4, whatever the top three bits: 0x44000000 passes, 0x08800000 does not.
    if (it == targets.end() || ((address >> 24) & 0x1F) != 4) return false;
    const Target& target = it->second;
    // A frame narrower than the screen cannot hold the 480 pixels of a row.
    if (!target.layouts_ready || target.guest_words.empty() || target.stride < writeback_width) return false;
    std::string error;
    if (!record_writeback(target, address, target.stride, target.format, error)) return false;
    perf::count_target_copy();
    return true;
}

// Keeps one 32-bit word from every 256 bytes of the guest frame, a cheap sample to compare with
// later. If the memory cannot be reached the list stays empty, which also turns write-back off for
// the target.
void VulkanRenderer::Impl::snapshot_guest_words(const kestle::GuestMemory& memory, std::uint32_t address,
                                               Target& target) {
    target.guest_words.clear();
    const std::uint64_t bytes = frame_bytes(target.stride, target.format);
    const std::uint8_t* frame = memory.raw_pointer(address, bytes);
    // The size test also keeps the unsigned bytes - 4 below from wrapping.
    if (!frame || bytes < 4) return;
    // Exact count: 557056 bytes give 557052 / 256 + 1 = 2176 words.
    target.guest_words.reserve((bytes - 4) / 256 + 1);
    for (std::uint64_t at = 0; at + 4 <= bytes; at += 256) {
        std::uint32_t word = 0;
        std::memcpy(&word, frame + at, 4);
        target.guest_words.push_back(word);
    }
}

void VulkanRenderer::Impl::store_frame(kestle::GuestMemory& memory, const WritebackFrame& frame,
                                       const std::uint32_t* pixels) {
    // Rows of fewer than 480 pixels would overlap and run past the frame.
    if (frame.stride < writeback_width) return;
    std::uint8_t* bytes = memory.raw_pointer(frame.address, frame_bytes(frame.stride, frame.format));
    if (!bytes) return;
    store_frame_pixels(bytes, frame.stride, frame.format, pixels, fast_frame_store());
    // Samples are taken again after the store; otherwise the renderer's own write would look like
    // the game rewriting the memory.
    if (auto it = targets.find(frame.address); it != targets.end()) {
        snapshot_guest_words(memory, frame.address, it->second);
    }
}

void VulkanRenderer::write_back_frame(kestle::GuestMemory& memory) {
    if (!available()) return;
    Impl& r = *impl_;
    // Waits for the slot before the current one: with two frames in flight, slot 0 collects (0 + 2
    // - 1) % 2 = 1. With a single frame in flight nothing is collected here, and only a frame
    // already held is stored.
    if (r.frames_in_flight > 1) r.collect_writeback((r.slot + r.frames_in_flight - 1) % r.frames_in_flight, true);
    WritebackFrame& held = r.writeback.frame;
    if (!held.ready) return;
    // Cleared before the store, so a frame is tried only once even when store_frame turns it down.
    held.ready = false;
    const perf::SplitScope timed(perf::Split::writeback);
    const auto started = std::chrono::steady_clock::now();
    r.store_frame(memory, held, held.pixels.data());
    perf::counters().note_stall(10, elapsed_ns(started));
}

// Brings guest memory up to date with the render target that contains `address`, waiting for the
// GPU in the middle of the frame. The open frame is submitted, its copy stored, and recording then
// resumes in the same slot.
void VulkanRenderer::read_back_framebuffer(std::uint32_t address, kestle::GuestMemory& memory) {
    if (!available() || no_fb_textures()) return;
    Impl& r = *impl_;
    const std::uint32_t wanted = address & address_mask;
    std::uint32_t target_address = 0;
    const Target* target = nullptr;
    for (const auto& [at, t] : r.targets) {
        if (!t.layouts_ready || t.guest_words.empty()) continue;
        const std::uint64_t start = at & address_mask;
        // The address may point anywhere inside a frame. A 16-bit target at 0x04000000 with stride
        // 512 covers 0x44000 bytes, so 0x04010000 matches it.
        if (wanted >= start && wanted < start + frame_bytes(t.stride, t.format)) {
            target_address = at;
            target = &t;
            break;
        }
    }
    if (!target) return;

    if (!r.frame_open) r.begin_frame();
    if (!r.frame_open) return;
    // Pending draws must be recorded before the copy, or the picture read back would lack them.
    r.flush_group();
    r.end_pass();
    FrameSlot& s = r.frame_slots[r.slot];
    if (!r.record_writeback(target_address) || !s.writeback.pending) return;

    // Split the frame: submit what was recorded so far and wait for it.
    r.end_gpu_segment(r.command_buffer);
    // Read after end_gpu_segment, which moves next_query past the pair it has just finished.
    s.queries_written = r.next_query;
    std::array<VkCommandBuffer, 2> batch{};
    VkResult result = vkEndCommandBuffer(r.command_buffer);
    if (result == VK_SUCCESS) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = r.frame_batch(r.command_buffer, batch);
        submit.pCommandBuffers = batch.data();
        result = vkQueueSubmit(r.queue, 1, &submit, s.fence);
    }
    if (result == VK_ERROR_DEVICE_LOST) r.device_lost("a framebuffer read back");
    if (result != VK_SUCCESS) {
        // The fence would never signal: the slot starts over and this frame's work is lost.
        std::fprintf(stderr, "[render] a framebuffer read back failed: %s\n", vk_result_name(result));
        VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        // The new fence is created signalled, so a later wait on this slot returns at once.
        // frame_fence must follow it, since the old handle is gone.
        vkDestroyFence(r.device, s.fence, nullptr);
        vkCreateFence(r.device, &info, nullptr, &s.fence);
        r.frame_fence = s.fence;
        s.queries_written = 0;
        s.writeback.pending = false;
        r.frame_open = false;
        return;
    }
    // Older copies are collected first, so that the check near the end can drop a held frame of
    // the same target.
    for (std::uint32_t other = 0; other < r.frames_in_flight; ++other) {
        if (other != r.slot) r.collect_writeback(other, true);
    }
    const auto waited = std::chrono::steady_clock::now();
    if (vkWaitForFences(r.device, 1, &s.fence, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST) {
        r.device_lost("a framebuffer read back");
    }
    perf::add_wait_time(6, elapsed_ns(waited));
    // The same fence serves the rest of this frame, and a fence must be unsignalled when it is
    // submitted again.
    vkResetFences(r.device, 1, &s.fence);
    // Comes after the wait, because the submitted commands may have been reading these uploads.
    r.release_frame_uploads(r.slot);

    // The frame goes on in the same slot.
    vkResetCommandBuffer(r.command_buffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(r.command_buffer, &begin);
    r.breadcrumb(r.command_buffer, "frame goes on after a read-back");
    // A segment takes two of the slot's 32 queries, so 30 is the last start that fits.
    if (r.timestamp_pool && r.next_query <= 30) r.begin_gpu_segment(r.command_buffer);
    // A frame kept for interpolated replay keeps its vertices: its replay
    // record points at them.
    if (!r.recording_wanted) r.enter_region(s.region);
    // A command buffer that begins anew has nothing bound, so remembered bindings would wrongly
    // skip the calls that set them.
    r.forget_bindings();
    // The pixels are taken directly below; left pending, collect_writeback would deliver them a
    // second time.
    s.writeback.pending = false;

    const auto copied = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> scratch;
    std::vector<std::uint32_t>& pixels = Impl::reuse_buffers() ? r.readback_pixels : scratch;
    pixels.resize(writeback_pixels);
    if (!r.writeback.coherent) {
        const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, s.writeback.memory, 0,
                                        VK_WHOLE_SIZE};
        vkInvalidateMappedMemoryRanges(r.device, 1, &range);
    }
    std::memcpy(pixels.data(), s.writeback.mapped, writeback_bytes);
    perf::counters().note_stall(9, elapsed_ns(copied));
    // Carries only the address and layout. The pixels go to store_frame separately, which leaves
    // the frame held for write_back_frame as it is.
    WritebackFrame frame;
    frame.address = s.writeback.address;
    frame.stride = s.writeback.stride;
    frame.format = s.writeback.format;
    const auto stored = std::chrono::steady_clock::now();
    r.store_frame(memory, frame, pixels.data());
    perf::counters().note_stall(10, elapsed_ns(stored));

    // A held frame of this target is older than what was just stored, and write_back_frame would
    // put the old picture back over it.
    if (r.writeback.frame.address == target_address) r.writeback.frame.ready = false;
    if (trace_fb_textures()) {
        std::printf("[fbtex] frame %llu read framebuffer 0x%x back for a block transfer\n",
                    static_cast<unsigned long long>(r.frame_counter), target_address);
        std::fflush(stdout);
    }
}

}  // namespace zorvik::gpu
