// GPU textures, their descriptor sets, mapped buffers and one-off pixel uploads.
#include <cstring>

#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {

// Makes and frees the Vulkan objects behind textures and mapped buffers. A texture gets its image,
// memory and view first, then a descriptor set, and pixels last, either at creation or through a
// later upload. The creating methods leave partly made objects in the record they fill, and the
// matching destroy method skips null handles, so it can clean up after any step. Neither destroy
// method waits for the GPU, so callers must know that submitted work no longer uses the objects.
Texture VulkanRenderer::Impl::create_texture_image(std::uint32_t width, std::uint32_t height) {
    Texture texture;
    std::string error;
    if (!create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, texture.image, texture.memory,
                      texture.view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
        // Keeps what was made so that destroy_texture frees it.
        texture.view = VK_NULL_HANDLE;
        return texture;
    }
    attach_descriptor(texture);
    texture.serial = ++texture_counter;
    return texture;
}

Texture VulkanRenderer::Impl::create_texture(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels) {
    Texture texture = create_texture_image(width, height);
    // The view shows whether the image was made; a missing descriptor set does not stop the
    // upload. With null pixels the image stays in the UNDEFINED layout and needs an upload_texture
    // call before it is sampled.
    if (texture.view && pixels) upload_texture(texture.image, width, height, pixels);
    return texture;
}

// Can fail while the image itself is good: the texture then has a view but no set, so callers must
// test `set` before drawing with it.
bool VulkanRenderer::Impl::attach_descriptor(Texture& texture) {
    std::string error;
    texture.set = texture_sets.allocate(error);
    if (!texture.set) {
        report_descriptor_failure(error);
        // Sets the earliest frame for another attempt: a failure in frame 100 gives 130.
        texture.retry_frame = frame_counter + 30;
        return false;
    }
    // The layout is a promise about the time of sampling, not the present one; the image may still
    // be waiting for its upload when this is written.
    const VkDescriptorImageInfo image{texture_sampler(), texture.view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = texture.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    return true;
}

// The view goes before the image and the image before its memory, each user ahead of what it uses.
// The final reset makes a second call on the same record do nothing.
void VulkanRenderer::Impl::destroy_texture(Texture& texture) {
    if (texture.set) texture_sets.free(texture.set);
    if (device) {
        if (texture.view) vkDestroyImageView(device, texture.view, nullptr);
        if (texture.image) vkDestroyImage(device, texture.image, nullptr);
        if (texture.memory) vkFreeMemory(device, texture.memory, nullptr);
    }
    texture = Texture{};
}

// On failure the caller must pass `buffer` to destroy_mapped_buffer, since whatever was made
// before the failing step is still in it.
bool VulkanRenderer::Impl::make_mapped_buffer(VkDeviceSize size, VkBufferUsageFlags usage, MappedBuffer& buffer,
                                              std::string& error) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!check_result(vkCreateBuffer(device, &info, nullptr, &buffer.buffer), "vkCreateBuffer", error)) return false;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer.buffer, &req);
    buffer.memory_type =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver may need more than was asked for, so the allocation uses req.size while
    // buffer.size records the requested bytes.
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = buffer.memory_type;
    if (!check_result(vkAllocateMemory(device, &alloc, nullptr, &buffer.memory), "vkAllocateMemory", error)) {
        return false;
    }
    if (!check_result(vkBindBufferMemory(device, buffer.buffer, buffer.memory, 0), "vkBindBufferMemory", error)) {
        return false;
    }
    if (!check_result(vkMapMemory(device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped), "vkMapMemory", error)) {
        return false;
    }
    // Set only once the buffer is bound and mapped, so a nonzero size marks one that is ready to
    // use.
    buffer.size = size;
    return true;
}

void VulkanRenderer::Impl::destroy_mapped_buffer(MappedBuffer& buffer) {
    if (device) {
        // A caller that unmapped the memory itself must have nulled `mapped` first.
        if (buffer.mapped) vkUnmapMemory(device, buffer.memory);
        if (buffer.buffer) vkDestroyBuffer(device, buffer.buffer, nullptr);
        if (buffer.memory) vkFreeMemory(device, buffer.memory, nullptr);
    }
    buffer = MappedBuffer{};
}

}  // namespace zorvik::gpu
