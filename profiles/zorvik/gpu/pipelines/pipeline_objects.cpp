// The shader modules, set layouts and pipeline layout every pipeline rests on.
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_modules.h"

namespace zorvik::gpu {
namespace {

// Returns false with error filled when the call fails; on success the handle goes straight into
// the caller's member, where destroy_pipeline_objects later finds it.
bool make_module(VkDevice device, std::span<const std::uint32_t> code, VkShaderModule& module, std::string& error) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants bytes here while the span counts 32-bit words, so 10 words must be passed as
    // 40.
    info.codeSize = code.size_bytes();
    info.pCode = code.data();
    return check_result(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule", error);
}

}  // namespace

// Works in dependency order: shader modules, the two set layouts, then the pipeline layout that
// refers to both. It returns at the first failure without undoing earlier steps; those handles
// stay in their members for destroy_pipeline_objects to release.
bool VulkanRenderer::Impl::create_pipeline_objects(std::string& error) {
    // The || chain stops at the first module that fails, so error describes that one. Which build
    // decode_vertex_shader holds is settled here, so a later change of check_gpu_decode does not
    // swap it.
    if (!make_module(device, spirv::draw_vert, vertex_shader, error) ||
        !make_module(device, spirv::unlit_vert, unlit_vertex_shader, error) ||
        !make_module(device, spirv::through_vert, through_vertex_shader, error) ||
        !make_module(device, check_gpu_decode ? spirv::decode_check_vert : spirv::decode_vert, decode_vertex_shader,
                     error) ||
        !make_module(device, spirv::specialized_frag, specialized_fragment_shader, error) ||
        !make_module(device, spirv::plain_frag, plain_fragment_shader, error) ||
        !make_module(device, spirv::untextured_frag, untextured_fragment_shader, error) ||
        !make_module(device, spirv::untextured_plain_frag, untextured_plain_fragment_shader, error) ||
        !make_module(device, spirv::clear_frag, clear_fragment_shader, error)) {
        return false;
    }

    const VkDescriptorSetLayoutBinding texture_binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                       VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo texture_info{};
    texture_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    texture_info.bindingCount = 1;
    texture_info.pBindings = &texture_binding;
    if (!check_result(vkCreateDescriptorSetLayout(device, &texture_info, nullptr, &texture_set_layout),
                      "vkCreateDescriptorSetLayout", error)) {
        return false;
    }

    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The three dynamic uniform buffers need three offsets, in binding order, each time the set is
    // bound; the two storage buffers take none. Environment is the one binding that the fragment
    // stage may read too.
    const VkDescriptorSetLayoutBinding lighting_bindings[5] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, both, nullptr},                       // Environment
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},  // Object
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},  // Raw
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},          // RawBytes
        {4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},          // CheckOut
    };
    VkDescriptorSetLayoutCreateInfo lighting_info{};
    lighting_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lighting_info.bindingCount = 5;
    lighting_info.pBindings = lighting_bindings;
    if (!check_result(vkCreateDescriptorSetLayout(device, &lighting_info, nullptr, &lighting_set_layout),
                      "vkCreateDescriptorSetLayout", error)) {
        return false;
    }

    // The position in this array is the set number the shaders use: 0 for the texture, 1 for
    // lighting. Swapping the two would break the shaders' bindings.
    const VkDescriptorSetLayout sets[2] = {texture_set_layout, lighting_set_layout};
    // 128 bytes is the least push constant space Vulkan lets a device offer. push_block_for fills
    // a 64-byte matrix and four groups of four floats, 64 + 4 * 16 = 128, so there is no room for
    // another field.
    const VkPushConstantRange push{both, 0, 128};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = 2;
    layout_info.pSetLayouts = sets;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    return check_result(vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout),
                        "vkCreatePipelineLayout", error);
}

// Can follow a partly failed create_pipeline_objects, because null handles are skipped. The
// handles are reset to null, so a second call destroys nothing twice.
void VulkanRenderer::Impl::destroy_pipeline_objects() {
    if (!device) return;
    if (pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
    if (lighting_set_layout) vkDestroyDescriptorSetLayout(device, lighting_set_layout, nullptr);
    if (texture_set_layout) vkDestroyDescriptorSetLayout(device, texture_set_layout, nullptr);
    // The loop goes over pointers to the members, not copies of the handles, so that it can clear
    // the members themselves.
    for (VkShaderModule* m : {&vertex_shader, &unlit_vertex_shader, &through_vertex_shader, &decode_vertex_shader,
                              &specialized_fragment_shader, &plain_fragment_shader, &untextured_fragment_shader,
                              &untextured_plain_fragment_shader, &clear_fragment_shader}) {
        if (*m) vkDestroyShaderModule(device, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
    pipeline_layout = VK_NULL_HANDLE;
    lighting_set_layout = VK_NULL_HANDLE;
    texture_set_layout = VK_NULL_HANDLE;
}

}  // namespace zorvik::gpu
