/*
 * Keeps replacement images on the GPU, within a memory budget. `descriptor` is asked for an image
 * by each draw that wants it: it requests an idle one from the pack, uploads one that is decoded,
 * and returns the descriptor set of one already resident. `begin_frame` frees the staging of
 * finished uploads, evicts the least recently used residents and gives back decoded images that
 * are no longer asked for. `residents` is keyed by the replacement's address, and the replacement
 * points back to its resident, so both links change together. `initialize` comes first, and
 * `clear` has to run while the pack still exists.
 */
#include "profiles/zorvik/gpu/texture_packs/replacement_textures.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text_helpers.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

namespace zorvik::gpu {
namespace {

// Writes `error` only on failure, for example "vkCreateImage failed (-2)", so one string can serve
// a row of calls.
bool vulkan_ok(VkResult result, const char* name, std::string& error) {
    if (result == VK_SUCCESS) return true;
    error = std::string(name) + " failed (" + std::to_string(static_cast<int>(result)) + ")";
    return false;
}

// Moves a range of mip levels of a colour image to a new layout, and makes the destination stages
// wait for the source stages. The level range lets `upload` treat each mip on its own. Queue
// ownership does not change.
void image_barrier(VkCommandBuffer commands, VkImage image, std::uint32_t base_level, std::uint32_t level_count,
                   VkImageLayout old_layout, VkImageLayout new_layout, VkAccessFlags source_access,
                   VkAccessFlags destination_access, VkPipelineStageFlags source_stages,
                   VkPipelineStageFlags destination_stages) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = destination_access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, base_level, level_count, 0, 1};
    vkCmdPipelineBarrier(commands, source_stages, destination_stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

VkSamplerCreateInfo sampler_info(VkFilter filter, VkSamplerMipmapMode mip) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = mip;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.compareEnable = VK_FALSE;
    info.minLod = 0.0f;
    // Far above the length of a mip chain, so the sampler never cuts levels off.
    info.maxLod = 1000.0f;
    // Has no effect while the address modes repeat.
    info.borderColor = VkBorderColor(0);
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

}  // namespace

// Turns the setting into bytes. Null, text that does not start with a digit and values below 64
// give the default of 1024 MB: "32" means 1024 MB, while "2048" means 2147483648 bytes.
std::uint64_t texture_pack_memory_budget(const char* text) {
    std::uint64_t megabytes = 1024;
    // Only digits first: strtoull would also take a sign and turn "-5" into a huge budget.
    if (text && std::isdigit(static_cast<unsigned char>(text[0]))) {
        errno = 0;
        const unsigned long long n = std::strtoull(text, nullptr, 10);
        if (n >= 64) megabytes = n;
    }
    // The largest number of megabytes that survives the shift by 20. `strtoull` returns its
    // maximum for a number that is too long, and that is cut down here instead of losing its high
    // bits.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() >> 20;
    return std::min<std::uint64_t>(megabytes, most) << 20;
}

std::uint32_t replacement_mip_levels(std::uint32_t width, std::uint32_t height) {
    // The bit width of the longer side is the number of halvings down to 1, plus one: 300x200
    // gives 9 levels (300, 150, 75, 37, 18, 9, 4, 2, 1). The `1u` gives a zero size one level.
    return static_cast<std::uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

// Creates what all uploads share. After a failure `initialized` stays false, so `descriptor`
// returns null, and the objects already made stay in their members for `shutdown` to destroy.
bool ReplacementTextures::initialize(const Device& device, std::string& error) {
    dev = device;
    budget = texture_pack_memory_budget(std::getenv("ZORVIK_TEXTURE_PACK_MEMORY"));
    vkGetPhysicalDeviceMemoryProperties(dev.physical_device, &memory_properties);

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Each command buffer is recorded once, submitted once and freed, which is what transient
    // pools are meant for.
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool.queueFamilyIndex = dev.queue_family;
    if (!vulkan_ok(vkCreateCommandPool(dev.device, &pool, nullptr, &command_pool), "vkCreateCommandPool", error)) {
        return false;
    }
    // Each resident uses one set with one combined image sampler, so both pool counts equal
    // `max_residents`, the limit that `descriptor` checks before an upload.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, std::uint32_t(max_residents)};
    VkDescriptorPoolCreateInfo sets{};
    sets.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // `destroy` frees sets one at a time, which Vulkan allows only for a pool created with this
    // flag.
    sets.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    sets.maxSets = std::uint32_t(max_residents);
    sets.poolSizeCount = 1;
    sets.pPoolSizes = &size;
    if (!vulkan_ok(vkCreateDescriptorPool(dev.device, &sets, nullptr, &descriptor_pool), "vkCreateDescriptorPool",
                   error)) {
        return false;
    }
    const VkSamplerCreateInfo linear = sampler_info(VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    if (!vulkan_ok(vkCreateSampler(dev.device, &linear, nullptr, &linear_sampler), "vkCreateSampler", error)) {
        return false;
    }
    const VkSamplerCreateInfo nearest = sampler_info(VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    // Set with the last object, so a true value means that the pools and both samplers exist.
    initialized =
        vulkan_ok(vkCreateSampler(dev.device, &nearest, nullptr, &nearest_sampler), "vkCreateSampler", error);
    return initialized;
}

// Bit i of `type_bits` says that the resource may live in memory type i. The first allowed type
// that has all the `wanted` flags is taken.
std::uint32_t ReplacementTextures::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
        if ((type_bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return 0;
}

// A filter chosen by the pack wins; `sharp` decides only for `automatic`.
VkSampler ReplacementTextures::sampler_for(ReplacementFilter filter) const {
    switch (filter) {
    case ReplacementFilter::nearest: return nearest_sampler;
    case ReplacementFilter::linear: return linear_sampler;
    case ReplacementFilter::automatic: break;
    }
    return sharp ? nearest_sampler : linear_sampler;
}

void ReplacementTextures::write_descriptor(const Resident& resident) {
    // The layout named here has to be the one in which `upload` leaves every mip level.
    const VkDescriptorImageInfo image{sampler_for(resident.replacement->filter), resident.view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = resident.set;
    write.dstBinding = 0;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(dev.device, 1, &write, 0, nullptr);
}

void ReplacementTextures::set_sharp(bool on) {
    sharp = on;
    // The sampler is part of each descriptor set, so a new choice reaches the existing images only
    // by rewriting their sets. `sharp` is stored first because `sampler_for` reads it.
    for (const auto& [key, resident] : residents) write_descriptor(*resident);
}

// Returns the set of a resident image, or null while there is nothing to draw with. An image
// usually needs several calls: the first requests it, later ones find it queued, and one that
// finds it ready uploads it and returns its set at once.
VkDescriptorSet ReplacementTextures::descriptor(const std::shared_ptr<Replacement>& shared, TexturePack& pack,
                                                std::uint64_t frame) {
    if (!initialized || !shared) return VK_NULL_HANDLE;
    Replacement& replacement = *shared;
    // Noted before any early return, so an image that is ready but held back by the upload limit
    // still counts as asked for and is not released by `begin_frame`.
    replacement.last_asked = frame;
    if (replacement.resident) {
        replacement.resident->last_used = frame;
        return replacement.resident->set;
    }
    const ReplacementState state = replacement.load_state();
    if (state == ReplacementState::idle) {
        pack.request(replacement);
        // The waiting list is how `begin_frame` and `clear` find images that were requested but
        // may never be uploaded.
        waiting.push_back(shared);
        waiting_pack = &pack;
        return VK_NULL_HANDLE;
    }
    // Still queued, or failed; a failed image is not requested again from here.
    if (state != ReplacementState::ready) return VK_NULL_HANDLE;
    // The byte count starts again with the first ready image of a new frame number.
    if (frame != upload_frame) {
        upload_frame = frame;
        frame_upload_bytes = 0;
    }
    const std::uint64_t pixel_bytes = replacement.pixels.size();
    // The first upload of a frame passes whatever its size; otherwise an image larger than the
    // limit could never be uploaded. An image that is refused stays ready and is tried again when
    // it is next asked for.
    if ((frame_upload_bytes != 0 && frame_upload_bytes + pixel_bytes > frame_upload_limit) ||
        residents.size() >= max_residents) {
        return VK_NULL_HANDLE;
    }
    auto resident = std::make_unique<Resident>();
    // This shared pointer keeps the replacement alive as long as its resident, so the raw address
    // used as the map key stays valid.
    resident->replacement = shared;
    // A failed upload may have filled only some of the handles, and `destroy` skips the null ones.
    // The failed state then stops later draws from trying the same image again.
    if (!upload(replacement, *resident)) {
        destroy(*resident);
        pack.consumed(replacement);
        replacement.state.store(ReplacementState::failed, std::memory_order_relaxed);
        return VK_NULL_HANDLE;
    }
    if (texture_pack_trace()) {
        std::printf("[texpack] frame %llu: uploaded %s (%llu KiB with mips)\n", static_cast<unsigned long long>(frame),
                    replacement.name.c_str(), static_cast<unsigned long long>(resident->bytes >> 10));
        std::fflush(stdout);
    }
    // The frame limit counts the pixels copied, while the budget counts the GPU memory including
    // mips.
    frame_upload_bytes += pixel_bytes;
    resident->last_used = frame;
    resident_total += resident->bytes;
    pack.consumed(replacement);
    replacement.resident = resident.get();
    // Read before the move below, which leaves `resident` empty.
    const VkDescriptorSet set = resident->set;
    residents.emplace(&replacement, std::move(resident));
    return set;
}

// Creates the image, its view and its set, then records and submits the copy and the mip chain. It
// returns after the submission, not after the GPU has finished. On failure the caller destroys
// what is in `resident`.
bool ReplacementTextures::upload(Replacement& replacement, Resident& resident) {
    const std::uint32_t width = replacement.width, height = replacement.height;
    const std::uint64_t pixel_bytes = replacement.pixels.size();
    std::string error;
    // The copies below rely on this exact size: a 256x128 image needs 131072 bytes. A mismatch
    // would read past the pixels or leave part of the image unset.
    if (width == 0 || height == 0 || pixel_bytes != std::uint64_t{width} * height * 4) return false;
    const std::uint32_t levels = replacement_mip_levels(width, height);

    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {width, height, 1};
    image.mipLevels = levels;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The image is a transfer source as well as a destination because each mip level is blitted
    // from the one above it.
    image.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vulkan_ok(vkCreateImage(dev.device, &image, nullptr, &resident.image), "vkCreateImage", error)) return false;

    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(dev.device, resident.image, &needs);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!vulkan_ok(vkAllocateMemory(dev.device, &allocate, nullptr, &resident.memory), "vkAllocateMemory", error)) {
        std::fprintf(stderr, "[texpack] no GPU memory for %s: %s\n", printable(replacement.name).c_str(),
                     error.c_str());
        std::fflush(stderr);
        return false;
    }
    // An image whose memory did not bind must never be sampled.
    if (!vulkan_ok(vkBindImageMemory(dev.device, resident.image, resident.memory, 0), "vkBindImageMemory", error)) {
        return false;
    }
    // The size Vulkan asked for, with mips and padding, is what counts against the budget.
    resident.bytes = needs.size;

    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = resident.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    if (!vulkan_ok(vkCreateImageView(dev.device, &view, nullptr, &resident.view), "vkCreateImageView", error)) {
        return false;
    }
    VkDescriptorSetAllocateInfo set{};
    set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set.descriptorPool = descriptor_pool;
    set.descriptorSetCount = 1;
    set.pSetLayouts = &dev.set_layout;
    if (!vulkan_ok(vkAllocateDescriptorSets(dev.device, &set, &resident.set), "vkAllocateDescriptorSets", error)) {
        // Null keeps `destroy` from freeing a set that was never allocated.
        resident.set = VK_NULL_HANDLE;
        return false;
    }
    // The set already names the shader-read layout. The barriers recorded below bring the image
    // there, and they are submitted before `descriptor` hands the set out.
    write_descriptor(resident);

    // From here on a failure releases what the upload made; the caller destroys the image.
    Upload made;
    const auto fail = [&] {
        release(made);
        return false;
    };
    VkBufferCreateInfo buffer{};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = pixel_bytes;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!vulkan_ok(vkCreateBuffer(dev.device, &buffer, nullptr, &made.buffer), "vkCreateBuffer", error)) return fail();
    VkMemoryRequirements buffer_needs{};
    vkGetBufferMemoryRequirements(dev.device, made.buffer, &buffer_needs);
    VkMemoryAllocateInfo staging{};
    staging.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    staging.allocationSize = buffer_needs.size;
    // Coherent memory makes the `memcpy` below visible to the GPU without a flush.
    staging.memoryTypeIndex = memory_type(buffer_needs.memoryTypeBits,
                                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!vulkan_ok(vkAllocateMemory(dev.device, &staging, nullptr, &made.memory), "vkAllocateMemory", error) ||
        !vulkan_ok(vkBindBufferMemory(dev.device, made.buffer, made.memory, 0), "vkBindBufferMemory", error)) {
        return fail();
    }
    void* mapped = nullptr;
    if (!vulkan_ok(vkMapMemory(dev.device, made.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory", error)) {
        return fail();
    }
    std::memcpy(mapped, replacement.pixels.data(), pixel_bytes);
    vkUnmapMemory(dev.device, made.memory);

    VkCommandBufferAllocateInfo commands{};
    commands.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commands.commandPool = command_pool;
    commands.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commands.commandBufferCount = 1;
    if (!vulkan_ok(vkAllocateCommandBuffers(dev.device, &commands, &made.commands), "vkAllocateCommandBuffers",
                   error)) {
        made.commands = VK_NULL_HANDLE;
        return fail();
    }
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (!vulkan_ok(vkCreateFence(dev.device, &fence, nullptr, &made.fence), "vkCreateFence", error)) return fail();

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!vulkan_ok(vkBeginCommandBuffer(made.commands, &begin), "vkBeginCommandBuffer", error)) return fail();
    const VkCommandBuffer cb = made.commands;
    // All levels start as transfer destinations. The undefined old layout drops their contents,
    // which is fine because the copy or a blit writes each level completely.
    image_barrier(cb, resident.image, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // A row length and image height of 0 in the buffer mean tightly packed rows, as the decoder
    // delivers them.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, made.buffer, resident.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    std::int32_t w = std::int32_t(width), h = std::int32_t(height);
    // Each pass makes level j a source, fills level j + 1 from it at half the size and then opens
    // level j to the shaders. For 300x200 that is 150x100, 75x50, 37x25, 18x12, 9x6, 4x3, 2x1 and
    // 1x1: eight blits for nine levels. An image with one level skips the loop.
    for (std::uint32_t j = 0; j + 1 < levels; ++j) {
        // Waits until the buffer copy, or the blit of the previous pass, has written level j
        // before it is read.
        image_barrier(cb, resident.image, j, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The shorter side reaches 1 first and has to stay there, because a side of 0 is not a
        // valid mip size.
        const std::int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j, 0, 1};
        // Corner 0 stays at the origin, so the two corners span the whole level.
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, j + 1, 0, 1};
        blit.dstOffsets[1] = {nw, nh, 1};
        vkCmdBlitImage(cb, resident.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, resident.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        image_barrier(cb, resident.image, j, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        w = nw;
        h = nh;
    }
    // The last level never serves as a source, so it goes straight from destination to
    // shader-read. For an image with one level this is level 0.
    image_barrier(cb, resident.image, levels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    if (!vulkan_ok(vkEndCommandBuffer(cb), "vkEndCommandBuffer", error)) return fail();

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    if (!vulkan_ok(vkQueueSubmit(dev.queue, 1, &submit, made.fence), "vkQueueSubmit", error)) return fail();
    // The fence ties the image to its upload: while `pending` is set the image is not evicted, and
    // `begin_frame` finds it by this handle.
    resident.pending = made.fence;
    // From here `uploads` owns the staging buffer, its memory, the command buffer and the fence,
    // which have to live until the fence signals.
    uploads.push_back(made);
    return true;
}

// Works on a partly filled upload, since null handles are skipped. One that was submitted may come
// here only after its fence has signalled, because the GPU reads the buffer until then.
void ReplacementTextures::release(Upload& upload) {
    if (upload.buffer) vkDestroyBuffer(dev.device, upload.buffer, nullptr);
    if (upload.memory) vkFreeMemory(dev.device, upload.memory, nullptr);
    if (upload.commands) vkFreeCommandBuffers(dev.device, command_pool, 1, &upload.commands);
    if (upload.fence) vkDestroyFence(dev.device, upload.fence, nullptr);
    upload = {};
}

// Frees the GPU objects only. The caller has made sure that the GPU no longer uses them, and it
// also adjusts `resident_total` and the replacement's pointer and state.
void ReplacementTextures::destroy(Resident& resident) {
    if (resident.set) vkFreeDescriptorSets(dev.device, descriptor_pool, 1, &resident.set);
    if (resident.view) vkDestroyImageView(dev.device, resident.view, nullptr);
    if (resident.image) vkDestroyImage(dev.device, resident.image, nullptr);
    if (resident.memory) vkFreeMemory(dev.device, resident.memory, nullptr);
    resident.set = VK_NULL_HANDLE;
    resident.view = VK_NULL_HANDLE;
    resident.image = VK_NULL_HANDLE;
    resident.memory = VK_NULL_HANDLE;
}

// Finished uploads are handled first because eviction considers only residents without a pending
// fence.
void ReplacementTextures::begin_frame(std::uint64_t frame) {
    if (!dev.device) return;
    // Finished uploads: their staging goes, their images may be evicted.
    std::vector<Upload> running;
    for (Upload& u : uploads) {
        if (vkGetFenceStatus(dev.device, u.fence) != VK_SUCCESS) {
            running.push_back(u);
            continue;
        }
        // Cleared before `release` destroys the fence; a later fence could get the same handle
        // value and be taken for this one.
        for (auto& [key, resident] : residents) {
            if (resident->pending == u.fence) resident->pending = VK_NULL_HANDLE;
        }
        release(u);
    }
    uploads = std::move(running);

    if (resident_total > budget || residents.size() >= max_residents) {
        std::vector<Resident*> candidates;
        for (auto& [key, resident] : residents) {
            // Images used in the last four frames are kept, as frames still in flight may sample
            // them: one last used in frame 10 becomes a candidate in frame 15.
            if (!resident->pending && resident->last_used + 4 < frame) candidates.push_back(resident.get());
        }
        // Least recently used first.
        std::sort(candidates.begin(), candidates.end(),
                  [](const Resident* a, const Resident* b) { return a->last_used < b->last_used; });
        for (Resident* victim : candidates) {
            // Eviction goes on down to seven eighths of the budget, 896 MB of 1024 MB, so that the
            // next upload does not start it again at once. Dividing before multiplying keeps a
            // very large budget from overflowing; the remainder term restores what the division
            // drops.
            if (resident_total <= budget / 8 * 7 + budget % 8 * 7 / 8 && residents.size() < max_residents) break;
            resident_total -= victim->bytes;
            destroy(*victim);
            Replacement& r = *victim->replacement;
            r.resident = nullptr;
            // Idle makes the next draw that wants the image request it from the pack again.
            r.state.store(ReplacementState::idle, std::memory_order_relaxed);
            // Comes last: erasing deletes the resident that `victim` points to, and with it that
            // resident's hold on the replacement.
            residents.erase(&r);
        }
        // The budget is not a hard limit, since recently used and still uploading images stay. The
        // message appears once, not in every frame.
        if (resident_total > budget && !over_budget_reported) {
            over_budget_reported = true;
            std::fprintf(stderr,
                         "[texpack] the replacements drawn right now need %llu MB, over the %llu MB budget "
                         "(ZORVIK_TEXTURE_PACK_MEMORY)\n",
                         static_cast<unsigned long long>(resident_total >> 20),
                         static_cast<unsigned long long>(budget >> 20));
            std::fflush(stderr);
        }
    }

    // Decoded images that no draw asked for lately give their bytes back to
    // the loaders (they become idle and are requested again when drawn).
    std::erase_if(waiting, [&](const std::shared_ptr<Replacement>& r) {
        const ReplacementState state = r->load_state();
        // A loader still has it, so it stays on the list until its result is known.
        if (state == ReplacementState::queued) return false;
        // Uploaded, failed or idle again: there are no decoded bytes to give back, so it only
        // leaves the list.
        if (state != ReplacementState::ready || r->resident) return true;
        if (r->last_asked + ready_release_frames >= frame) return false;
        if (waiting_pack) waiting_pack->release(*r);
        return true;
    });
}

// Drops all images and forgets the pack. The wait below covers uploads only, so the caller must
// have let draws that sample the images finish, as `shutdown` does by waiting for the device.
void ReplacementTextures::clear() {
    if (!dev.device) return;
    for (Upload& u : uploads) {
        vkWaitForFences(dev.device, 1, &u.fence, VK_TRUE, std::numeric_limits<std::uint64_t>::max());
        release(u);
    }
    uploads.clear();
    for (auto& [key, resident] : residents) {
        destroy(*resident);
        // The replacement may outlive its resident through other shared pointers, so its link is
        // cut before the resident is deleted.
        resident->replacement->resident = nullptr;
        resident->replacement->state.store(ReplacementState::idle, std::memory_order_relaxed);
    }
    residents.clear();
    resident_total = 0;
    // The pack goes next; its ready images go with it.
    for (const auto& r : waiting) {
        // Only decoded images that were never uploaded go back to the pack, which therefore still
        // has to exist here.
        if (waiting_pack && r->load_state() == ReplacementState::ready && !r->resident) waiting_pack->release(*r);
    }
    waiting.clear();
    waiting_pack = nullptr;
}

void ReplacementTextures::shutdown() {
    if (!dev.device) return;
    // Draws may still be sampling the images, and `clear` destroys them without waiting for those
    // draws.
    vkDeviceWaitIdle(dev.device);
    clear();
    // The pools go after `clear`, which still frees descriptor sets and command buffers from them.
    // The null checks let this run after an `initialize` that stopped halfway.
    if (linear_sampler) vkDestroySampler(dev.device, linear_sampler, nullptr);
    if (nearest_sampler) vkDestroySampler(dev.device, nearest_sampler, nullptr);
    if (descriptor_pool) vkDestroyDescriptorPool(dev.device, descriptor_pool, nullptr);
    if (command_pool) vkDestroyCommandPool(dev.device, command_pool, nullptr);
    *this = ReplacementTextures();
}

}  // namespace zorvik::gpu
