// One graphics pipeline per PipelineKey, with the fallbacks for drivers
// that refuse one, and the lookup the draw path uses.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

namespace zorvik::gpu {
namespace {

// ZORVIK_GPU_FAIL_PIPELINES: 0 unset, 1 refuse every specialised attempt,
// 2 ("play") only once start-up is over.
int forced_refusal() {
    // The variable is read on the first call and the answer kept for the process. Any value other
    // than "play" gives mode 1.
    static const int mode = [] {
        const char* v = std::getenv("ZORVIK_GPU_FAIL_PIPELINES");
        if (!v) return 0;
        return std::strcmp(v, "play") == 0 ? 2 : 1;
    }();
    return mode;
}

// The environment variable is read once, but perf::alternate_off is asked again on each call when
// the variable is unset, so the answer can change while running.
bool lookup_cache_off() {
    static const bool off = std::getenv("ZORVIK_NO_LOOKUP_CACHE") != nullptr;
    return off || perf::alternate_off(perf::NewPath::lookup);
}

const char* on_off(bool v) { return v ? "on" : "off"; }

}  // namespace

// Keeps the first problem reported; later texts are dropped until the field is emptied. The lock
// is needed because pipelines can be created on two threads.
void VulkanRenderer::Impl::set_problem(const std::string& text) const {
    std::lock_guard<std::mutex> lock(health->mutex);
    if (health->problem.empty()) health->problem = text;
}

// gpu_decode outranks the shading choice: the decoding shader has its own input path and one
// build.
VkShaderModule VulkanRenderer::Impl::vertex_module(const PipelineKey& key, VertexShading shading) const {
    if (key.gpu_decode) return decode_vertex_shader;
    switch (shading) {
        case VertexShading::unlit: return unlit_vertex_shader;
        case VertexShading::through: return through_vertex_shader;
        default: return vertex_shader;
    }
}

// Makes up to three attempts: the chosen shaders with the pipeline cache, the same without it,
// then the plain fragment shader without it. Returns null when all fail. Two threads may be in
// here at once, so it only reads the renderer's own members and does its counting and reporting
// through health.
VkPipeline VulkanRenderer::Impl::create_pipeline(const PipelineKey& key, ShaderChoice choice) {
    const bool clear = choice.fragment == FragmentShading::clear;
    const bool untextured = choice.fragment == FragmentShading::untextured;
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex_module(key, choice.vertex);
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].pName = "main";
    // Feeds constant 0 of the fragment shader from the 4 bytes of alpha_test. Vulkan takes boolean
    // constants as VkBool32, so the key's u8 is widened first.
    const VkSpecializationMapEntry entry{0, 0, 4};
    const VkBool32 alpha_test = key.alpha_test ? VK_TRUE : VK_FALSE;
    const VkSpecializationInfo specialization{1, &entry, sizeof alpha_test, &alpha_test};

    const VkVertexInputBindingDescription binding{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // These offsets must follow GpuVertex: four position floats at 0, two texture coordinates at
    // 16, the packed colour at 24, three normal floats at 28, 40 bytes in total. Moving a field
    // there without changing this table feeds the shader wrong data.
    const VkVertexInputAttributeDescription attributes[4] = {
        {0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, 16},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 24},
        {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 28},
    };
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // With gpu_decode the vertex input stays empty: that shader gets no attributes and reads raw
    // vertex bytes through the lighting set instead.
    if (!key.gpu_decode) {
        vertex_input.vertexBindingDescriptionCount = 1;
        vertex_input.pVertexBindingDescriptions = &binding;
        vertex_input.vertexAttributeDescriptionCount = 4;
        vertex_input.pVertexAttributeDescriptions = attributes;
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts must be given even though the viewport and scissor are dynamic; just their
    // pointers may stay null.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = key.cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    raster.frontFace = key.front_cw ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = key.depth_test ? VK_TRUE : VK_FALSE;
    // Vulkan writes no depth while the depth test is disabled, so a key with depth_write 1 and
    // depth_test 0 leaves the depth buffer alone.
    depth.depthWriteEnable = key.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = vk_compare_op(key.depth_func);
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = key.blend ? VK_TRUE : VK_FALSE;
    attachment.srcColorBlendFactor = vk_src_factor(key.src_factor);
    attachment.dstColorBlendFactor = vk_dst_factor(key.dst_factor);
    attachment.colorBlendOp = vk_blend_op(key.equation);
    // Blending applies to colour alone. Alpha uses source * 1 + destination * 0, so the fragment's
    // alpha is stored as it is, whatever the key's factors.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    // The key's bit order, red to alpha, matches Vulkan's component bits, so the mask needs no
    // translation: 7 writes red, green and blue but keeps alpha.
    attachment.colorWriteMask = key.write_mask & 0xF;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    // These values are not part of the key, so draws that differ only in them share a pipeline.
    // The command buffer must set all three before drawing.
    const VkDynamicState dynamic_states[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                              VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = pipeline_layout;
    info.renderPass = main_pass;
    info.subpass = 0;

    // info points at stages, so changing stages[1] here is enough for the next create call to see
    // the other shader. The clear shader has a single build and ignores the specialized flag
    // except for forced refusals.
    auto attempt = [&](bool specialized, VkPipelineCache cache) {
        stages[1].module = clear         ? clear_fragment_shader
                           : untextured  ? (specialized ? untextured_fragment_shader : untextured_plain_fragment_shader)
                           : specialized ? specialized_fragment_shader
                                         : plain_fragment_shader;
        stages[1].pSpecializationInfo = specialized && !clear ? &specialization : nullptr;
        const int forced = forced_refusal();
        if (specialized && (forced == 1 || (forced == 2 && health->started.load()))) {
            return std::pair<VkResult, VkPipeline>{VK_ERROR_INITIALIZATION_FAILED, VK_NULL_HANDLE};
        }
        VkPipeline pipeline = VK_NULL_HANDLE;
        const VkResult result = vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &pipeline);
        // The handle is nulled on any result but success, so the code below needs to test only the
        // handle.
        if (result != VK_SUCCESS) pipeline = VK_NULL_HANDLE;
        return std::pair<VkResult, VkPipeline>{result, pipeline};
    };

    // Once health->plain is set, new pipelines start with the plain shader and the last fallback
    // below is skipped.
    const bool specialized = !health->plain.load();
    auto [result, pipeline] = attempt(specialized, pipeline_cache);
    if (pipeline) {
        ++health->made;
        return pipeline;
    }
    // Counts pipelines whose first attempt failed, not attempts. The increment gives each thread
    // its own number, so just one of them can see n == 1.
    const std::uint32_t n = ++health->refused;
    if (compat_auto && n == 1) {
        {
            // The reason is stored and the lock released before the request flag is raised, so
            // whoever sees the flag finds the reason in place.
            std::lock_guard<std::mutex> lock(health->mutex);
            health->request_reason = std::string("Auto: the driver refused a pipeline (") + vk_result_name(result) + ")";
        }
        health->compat_requested = true;
    }
    // Logs the first 8 refusals, then numbers 256, 512 and so on, so a driver that keeps refusing
    // does not flood the log.
    if (n <= 8 || n % 256 == 0) {
        log_line(std::string("[render] vkCreateGraphicsPipelines failed: ") + vk_result_name(result) + " (" +
                 std::to_string(n) + " so far; " + (specialized ? "specialized" : "plain") +
                 " fragment shader, alpha test " + on_off(key.alpha_test) + ", blend " + on_off(key.blend) +
                 ", depth test " + on_off(key.depth_test) + ")");
    }
    // Repeats the same request without the cache, in case the cache is what made it fail. With no
    // cache this would be the first attempt over again, so it is skipped.
    if (pipeline_cache) {
        std::tie(result, pipeline) = attempt(specialized, VK_NULL_HANDLE);
        if (pipeline) {
            if (n <= 8) log_line("[render] ...made without the pipeline cache");
            ++health->made;
            return pipeline;
        }
    }
    // A success here switches later pipelines to the plain shader for good. That shader gets no
    // constant and takes its alpha test from the push constants instead.
    if (specialized) {
        std::tie(result, pipeline) = attempt(false, VK_NULL_HANDLE);
        if (pipeline) {
            // Both threads may get here at once; only the first says so.
            if (!health->plain.exchange(true)) {
                log_line("[gpu-compat] the plain fragment shader works where the specialized one failed; using it "
                         "for every pipeline from now on");
            }
            ++health->made;
            return pipeline;
        }
    }
    set_problem(std::string("The GPU driver could not build the game's shaders (vkCreateGraphicsPipelines: ") +
                vk_result_name(result) + "), so parts of the picture are missing.");
    return VK_NULL_HANDLE;
}

// Looks in order at the last pipeline used, the map for the choice, the prewarmed pipelines, and
// finally creates one, which stalls the draw. The maps and last_ members are used without a lock,
// so this must stay on one thread; prewarm alone is shared.
VkPipeline VulkanRenderer::Impl::find_pipeline(const PipelineKey& key, ShaderChoice choice) {
    // The decoding vertex shader has no cut-down builds.
    if (key.gpu_decode) choice.vertex = VertexShading::full;
    // The check for a non-null last_pipeline matters after destroy_pipelines, which clears the
    // handle but leaves last_key and last_choice standing.
    if (!lookup_cache_off() && last_pipeline && key == last_key && choice == last_choice) return last_pipeline;
    auto remember = [&](VkPipeline pipeline) {
        last_key = key;
        last_choice = choice;
        last_pipeline = pipeline;
        return pipeline;
    };
    // Pipelines with the full shaders are filed by key alone, the others by choice and key.
    // Prewarmed pipelines carry no choice, so they can only answer a full request.
    const bool full = choice == ShaderChoice{};
    if (full) {
        if (auto it = pipelines.find(key); it != pipelines.end()) return remember(it->second);
    } else if (auto it = choice_pipelines.find({choice, key}); it != choice_pipelines.end()) {
        return remember(it->second);
    }
    if (prewarm_started && full) {
        // Ownership moves from the prewarm map to pipelines. The entry must leave the first map,
        // since destroy_pipelines walks both and would otherwise destroy the handle twice. The
        // lock is dropped before the local insert to keep the other thread's wait short.
        std::unique_lock<std::mutex> lock(prewarm->mutex);
        if (auto it = prewarm->pipelines.find(key); it != prewarm->pipelines.end()) {
            const VkPipeline pipeline = it->second;
            prewarm->pipelines.erase(it);
            lock.unlock();
            pipelines.emplace(key, pipeline);
            ++taken_from_prewarm;
            return remember(pipeline);
        }
    }
    // The time covers all fallback attempts and is counted even when none succeeds, since the draw
    // waited for them either way.
    const auto start = std::chrono::steady_clock::now();
    const VkPipeline pipeline = create_pipeline(key, choice);
    const auto now = std::chrono::steady_clock::now();
    const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
    perf::counters().note_stall(11, ns);
    const double ms = static_cast<double>(ns) / 1e6;
    ++new_pipelines;
    new_pipeline_ms += ms;
    pipeline_stall_ms += ms;
    last_new_pipeline = now;
    if (pipeline_cache) cache_dirty = true;
    // A failure is neither stored nor remembered, so the next draw with this key tries again from
    // the start.
    if (!pipeline) return VK_NULL_HANDLE;
    if (full) {
        pipelines.emplace(key, pipeline);
        // Only full pipelines mark the keys as changed: a PipelineKey has no field for the shader
        // choice.
        keys_dirty = true;
    } else {
        choice_pipelines.emplace(std::pair{choice, key}, pipeline);
    }
    return remember(pipeline);
}

// Vulkan requires that no pending GPU work still uses these pipelines. The prewarm map is emptied
// under its lock, for it holds the pipelines no draw has taken yet.
void VulkanRenderer::Impl::destroy_pipelines() {
    if (!device) return;
    for (auto& [key, pipeline] : pipelines) vkDestroyPipeline(device, pipeline, nullptr);
    pipelines.clear();
    for (auto& [choice_key, pipeline] : choice_pipelines) vkDestroyPipeline(device, pipeline, nullptr);
    choice_pipelines.clear();
    {
        std::lock_guard<std::mutex> lock(prewarm->mutex);
        for (auto& [key, pipeline] : prewarm->pipelines) vkDestroyPipeline(device, pipeline, nullptr);
        prewarm->pipelines.clear();
    }
    // Without this the shortcut in find_pipeline could hand out a destroyed handle.
    last_pipeline = VK_NULL_HANDLE;
}

}  // namespace zorvik::gpu
