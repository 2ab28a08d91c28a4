// Bring-up of the renderer: window, device, passes, buffers, the start-up
// self-test and the lines that tell the user what was chosen.
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"
#include "profiles/zorvik/gpu/swapchain_choice.h"
#include "profiles/zorvik/gpu/target_extent.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_copy.h"
#include "profiles/zorvik/input/devices.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"

namespace zorvik::gpu {
namespace {

// The ring buffer is 780 MiB (0x30C times 1 MiB), the index buffer 48 MiB and the check buffer 12
// MiB. The ring size also goes into missing_requirements, and the summary line at the end of
// initialize spells out 780 MiB as plain text, so a new value here needs that text changed too.
constexpr VkDeviceSize ring_bytes = 0x30C00000;
constexpr VkDeviceSize index_bytes = 0x3000000;
constexpr VkDeviceSize check_bytes = 0xC00000;

// Tests whether the variable is set, not what it holds: a switch set to 0 or to an empty string
// still counts as given.
bool present(const char* name) { return std::getenv(name) != nullptr; }

// The flush after the line gets it out at once, so the output shows how far start-up came even if
// the process dies in a later driver call.
void print_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Returns false in all cases, so a caller can fill the error and leave in one return statement.
// Call it before any other SDL call, because SDL_GetError reports the latest failure.
bool sdl_fail(const char* what, std::string& error) {
    error = std::string(what) + " failed: " + SDL_GetError();
    return false;
}

// ZORVIK_FRAMES_IN_FLIGHT: decimal, clamped to 1..2; nullopt when unset.
int frames_from_environment() {
    const char* text = std::getenv("ZORVIK_FRAMES_IN_FLIGHT");
    // Zero stands for unset; the caller tests it as false and then picks its own default.
    if (!text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    // Text that is not a number parses as 0 and so gives 1, as do 0 and negative values; 7 gives
    // 2.
    return value >= 2 ? 2 : 1;
}

// One filter serves both enlarging and shrinking, and one address mode serves all three axes. The
// zeroed structure leaves anisotropy and depth comparison off and minLod at 0, so sampling picks
// the nearest of mip levels 0 and 1.
bool make_sampler(VkDevice device, VkFilter filter, VkSamplerAddressMode mode, VkSampler& sampler,
                  std::string& error) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = mode;
    info.maxLod = 1.0f;
    return check_result(vkCreateSampler(device, &info, nullptr, &sampler), "vkCreateSampler", error);
}

}  // namespace

VkExtent2D VulkanRenderer::Impl::wanted_target_extent() const {
    // A picture rectangle without area gives no size to work from, so the current extent stands
    // and a caller comparing the two sees no change.
    if (picture_rect.extent.width == 0 || picture_rect.extent.height == 0) return target_extent;
    const Extent e = target_extent_for(picture_rect.extent.width, picture_rect.extent.height, internal_scale, aspect);
    return {e.width, e.height};
}

bool VulkanRenderer::initialize(const RendererConfig& config, std::string& error) {
    return impl_->initialize(config, error);
}

// Runs the numbered steps in order, as later ones use handles and choices that earlier ones left
// in members. A failure in a required step returns false at once, with the objects made so far
// still in their members. Gamepads, breadcrumbs, GPU time, texture replacements and the overlay
// are optional: start-up goes on without them.
bool VulkanRenderer::Impl::initialize(const RendererConfig& config, std::string& error) {
    using gpu::present;  // the helper above, not VulkanRenderer::present
    // 1. Settings as they are now.
    title = config.title;
    const settings::Settings& video = config.settings ? *config.settings : settings::current();
    internal_scale = std::min<std::uint32_t>(video.internal_scale, 8);
    // The window's pixel size is unknown until the swapchain exists, so scale 0, which names no
    // fixed multiple, starts as 2 and gives 960x544. Scale 3 gives 1440x816, and the cap of 8
    // gives 3840x2176. Step 20 replaces this extent.
    const std::uint32_t first_scale = internal_scale == 0 ? 2 : internal_scale;
    target_extent = {480 * first_scale, 272 * first_scale};
    wanted_present_mode = static_cast<std::uint32_t>(video.present_mode);
    aspect = static_cast<std::uint32_t>(video.aspect);
    sharp_screen = video.sharp_screen;
    sharp_textures = video.sharp_textures;
    data_folder = config.data_folder.empty() ? install::user_data_directory() : config.data_folder;
    // Before the pack is first opened: an installation a kill cut short.
    settle_texture_pack_installs(data_folder / "textures");
    // This keeps the address and not a copy, so a settings object passed in the config must
    // outlive the renderer's use of it.
    settings_record = &video;

    // 2. Interpolation switches and the frame rate.
    trace_interpolation = present("ZORVIK_TRACE_INTERPOLATION");
    if (present("ZORVIK_INTERPOLATION_NO_MOTION_GUARD")) cut_thresholds.max_own_motion = 0.0f;
    if (present("ZORVIK_INTERPOLATION_NO_NEAREST_INSTANCES")) cut_thresholds.pair_nearest = false;
    frame_rate = video.frame_rate;
    rate_governor.set_automatic(video.frame_rate_auto);

    // 3-5. SDL and the window.
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return sdl_fail("SDL_Init", error);
    // Gamepads are optional: a failure here prints a line and start-up continues, whereas missing
    // video support has already ended it.
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        print_line(std::string("[pad] no gamepad support: ") + SDL_GetError());
    } else {
        // The user's mappings reach SDL before any joystick is looked at.
        input::devices::load_mappings();
        input::devices::list();
    }
    // The window's scale is separate from the internal scale: it gives 480x272 up to 1920x1088,
    // whatever size the picture is drawn at.
    const std::uint32_t window_scale = std::clamp<std::uint32_t>(video.window_scale, 1, 4);
    // The Vulkan flag has to be given at creation, because SDL_Vulkan_CreateSurface works only on
    // a window made with it.
    SDL_WindowFlags flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (video.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    window = SDL_CreateWindow(title.c_str(), int(480 * window_scale), int(272 * window_scale), flags);
    if (!window) return sdl_fail("SDL_CreateWindow", error);

    // 6-9. Instance, surface, device and queue family.
    Uint32 sdl_count = 0;
    const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
    // Copied into a vector because another name may be appended below. The strings still belong to
    // SDL and must not be freed here.
    std::vector<const char*> extensions(sdl_extensions, sdl_extensions + sdl_count);
    std::uint32_t available_count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &available_count, nullptr);
    std::vector<VkExtensionProperties> available(available_count);
    vkEnumerateInstanceExtensionProperties(nullptr, &available_count, available.data());
    VkInstanceCreateFlags instance_flags = 0;
    for (const auto& e : available) {
        // Drivers that implement Vulkan only in part, such as MoltenVK, are hidden by the loader
        // unless the application asks for them. The flag is valid only with the extension enabled,
        // so the two are set together.
        if (std::strcmp(e.extensionName, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME) == 0) {
            extensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
            instance_flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
        }
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Project Vosk";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.flags = instance_flags;
    instance_info.pApplicationInfo = &app;
    instance_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    instance_info.ppEnabledExtensionNames = extensions.data();
    if (!check_result(vkCreateInstance(&instance_info, nullptr, &instance), "vkCreateInstance", error)) return false;
    // The surface comes before the choice of a queue family, since the search below asks whether a
    // family can present to it.
    if (!SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) {
        return sdl_fail("SDL_Vulkan_CreateSurface", error);
    }
    std::uint32_t device_count = 0;
    vkEnumeratePhysicalDevices(instance, &device_count, nullptr);
    std::vector<VkPhysicalDevice> devices(device_count);
    vkEnumeratePhysicalDevices(instance, &device_count, devices.data());
    if (devices.empty()) {
        error = "no Vulkan device found";
        return false;
    }
    // The first device is the fallback and the first discrete GPU replaces it: with an integrated
    // GPU at 0 and a discrete one at 1, device 1 is taken. Type alone decides here; presentation
    // is tested afterwards on the chosen device.
    physical_device = devices[0];
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties p{};
        vkGetPhysicalDeviceProperties(candidate, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            physical_device = candidate;
            break;
        }
    }
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
    bool found_family = false;
    for (std::uint32_t i = 0; i < family_count && !found_family; ++i) {
        // Starts as false and the call's result is not checked, so a query that fails without
        // writing counts as a family that cannot present.
        VkBool32 presents = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, i, surface, &presents);
        // One family has to do both jobs, because the renderer creates a single queue. The loop
        // ends at the first match, so the lowest suitable index wins.
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
            queue_family = i;
            found_family = true;
        }
    }
    if (!found_family) {
        error = "no graphics queue with presentation support";
        return false;
    }

    // 10-11. What the device is and whether it can run the game.
    facts = read_device_facts(physical_device);
    log_device(physical_device, surface, facts);
    const std::vector<std::string> missing = missing_requirements(physical_device, facts, ring_bytes);
    // Requirements are checked before the device is made, and all the missing ones are joined into
    // one message, for example "needs: first; second".
    if (!missing.empty()) {
        error = facts.name + " (driver " + facts.driver_version_text() + ") lacks what Project Vosk needs:";
        for (std::size_t i = 0; i < missing.size(); ++i) error += (i == 0 ? " " : "; ") + missing[i];
        return false;
    }

    // 12. Compatibility mode.
    const char* forced_by = settings::overridden_by("video.gpu_compat");
    // compat has to be settled before the device is created: it is read below for robust buffer
    // access, health->plain, the number of frames in flight and GPU timestamps.
    switch (video.gpu_compat) {
    case settings::GpuCompat::on:
        compat = true;
        compat_reason_text = forced_by ? forced_by : "the Video setting";
        log_line("[gpu-compat] on (" + compat_reason_text +
                 "): no specialization constants, robust buffer access, pipeline cache, background pipelines, "
                 "skipped loads or GPU timestamps; one frame in flight");
        break;
    case settings::GpuCompat::off: log_line("[gpu-compat] off (the Video setting or ZORVIK_GPU_COMPAT)"); break;
    default: {
        // Auto records that it was chosen and leaves compat as it was. A reason found for this
        // device only lengthens the log line; it does not turn the mode on.
        compat_auto = true;
        const std::string r = compat_reason(facts);
        std::string line = "[gpu-compat] off (Auto: on only if the start-up self-test fails or a pipeline is refused";
        if (!r.empty()) line += "; " + r + ", which v0.6.5 and v0.6.6 started in it";
        log_line(line + ")");
        break;
    }
    }

    // 13-15. Device extensions, features and the device.
    std::vector<const char*> device_extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // The Vulkan specification requires this extension to be enabled on a device that offers it.
    if (has_device_extension(physical_device, "VK_KHR_portability_subset")) {
        device_extensions.push_back("VK_KHR_portability_subset");
    }
    if (present("ZORVIK_GPU_BREADCRUMBS")) {
        if (has_device_extension(physical_device, VK_AMD_BUFFER_MARKER_EXTENSION_NAME)) {
            device_extensions.push_back(VK_AMD_BUFFER_MARKER_EXTENSION_NAME);
            // Set only once the extension is on the list for vkCreateDevice, because the marker
            // command looked up in step 16 depends on it.
            breadcrumbs.enabled = true;
        } else {
            print_line("[render] ZORVIK_GPU_BREADCRUMBS needs VK_AMD_buffer_marker, which this device lacks");
        }
    }
    VkPhysicalDeviceFeatures offered{};
    vkGetPhysicalDeviceFeatures(physical_device, &offered);
    // Starts with all features off and gains only those that are wanted and offered;
    // vkCreateDevice fails if a feature the device lacks is requested.
    VkPhysicalDeviceFeatures features{};
    if (present("ZORVIK_CHECK_GPU_DECODE")) {
        if (offered.vertexPipelineStoresAndAtomics) {
            features.vertexPipelineStoresAndAtomics = VK_TRUE;
            check_gpu_decode = true;
        } else {
            print_line("[render] ZORVIK_CHECK_GPU_DECODE needs vertexPipelineStoresAndAtomics, which this device lacks");
        }
    }
    // Three things must agree: the device offers it, the environment does not turn it off, and
    // compatibility mode is not on. The feature bounds out-of-range buffer accesses in shaders.
    robust_buffers = offered.robustBufferAccess && !present("ZORVIK_NO_ROBUST_BUFFERS") && !compat;
    features.robustBufferAccess = robust_buffers ? VK_TRUE : VK_FALSE;
    print_line(std::string("[render] robust buffer access ") + (robust_buffers ? "on" : "off"));
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = static_cast<std::uint32_t>(device_extensions.size());
    device_info.ppEnabledExtensionNames = device_extensions.data();
    device_info.pEnabledFeatures = &features;
    if (!check_result(vkCreateDevice(physical_device, &device_info, nullptr, &device), "vkCreateDevice", error)) {
        return false;
    }
    vkGetDeviceQueue(device, queue_family, 0, &queue);

    // 16. Breadcrumbs.
    if (breadcrumbs.enabled) {
        MappedBuffer markers;
        std::string ignored;
        // A failure here does not stop start-up. The partly made buffer is released, and
        // write_marker stays as it was, which is what the printed line reports.
        if (make_mapped_buffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, markers, ignored)) {
            breadcrumbs.marker_buffer = markers.buffer;
            breadcrumbs.marker_memory = markers.memory;
            breadcrumbs.markers = static_cast<std::uint32_t*>(markers.mapped);
            // Both markers are cleared so that values left in fresh memory cannot be taken for
            // progress by the GPU.
            breadcrumbs.markers[0] = breadcrumbs.markers[1] = 0;
            // An extension command has to be fetched from the device by name. The result is null
            // if the driver does not provide it, so test write_marker and not just
            // breadcrumbs.enabled.
            breadcrumbs.write_marker = reinterpret_cast<PFN_vkCmdWriteBufferMarkerAMD>(
                vkGetDeviceProcAddr(device, "vkCmdWriteBufferMarkerAMD"));
        } else {
            destroy_mapped_buffer(markers);
        }
        print_line(std::string("[render] GPU breadcrumbs ") + (breadcrumbs.write_marker ? "on" : "unavailable"));
    }

    // 17-19. Pipeline cache, surface format, swapchain.
    load_pipeline_cache();
    std::uint32_t format_count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &format_count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(format_count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &format_count, formats.data());
    // With an empty list surface_format keeps the value it had, and that value then becomes the
    // swapchain format.
    if (!formats.empty()) surface_format = choose_surface_format(formats);
    swapchain_format = surface_format.format;
    std::uint32_t mode_count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &mode_count, nullptr);
    present_modes.resize(mode_count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &mode_count, present_modes.data());
    if (!create_swapchain(error)) return false;
    // 20. Now that the window's size is known.
    target_extent = wanted_target_extent();

    // 21-26. Depth format, passes, shaders, layouts, descriptor pools, samplers.
    choose_depth_format();
    if (!create_render_passes(error)) return false;
    // Copied before the pipeline objects are made and after step 12 has settled compat; keep it
    // between the two.
    health->plain = compat;
    if (!create_pipeline_objects(error)) return false;
    DescriptorPools::Options texture_options{"texture sets", {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 512, 32};
    if (!texture_sets.create(DescriptorPools::vulkan(device, texture_set_layout),
                             DescriptorPools::from_environment(texture_options), error)) {
        return false;
    }
    // These counts mirror the writes in step 30: bindings 0 to 2 are dynamic uniform buffers, 3
    // and 4 are storage buffers. The set layout, this list and those writes have to change
    // together.
    DescriptorPools::Options lighting_options{"lighting set",
                                              {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}},
                                              4,
                                              4};
    if (!lighting_sets.create(DescriptorPools::vulkan(device, lighting_set_layout),
                              DescriptorPools::from_environment(lighting_options), error)) {
        return false;
    }
    // The repeat pair lets coordinates outside 0 to 1 wrap around. The clamp pair keeps linear
    // filtering at the border of a framebuffer image from blending in texels of the opposite edge.
    // The chain stops at the first failure, which leaves its message in error.
    if (!make_sampler(device, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, linear_sampler, error) ||
        !make_sampler(device, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT, nearest_sampler, error) ||
        !make_sampler(device, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, framebuffer_nearest_sampler,
                      error) ||
        !make_sampler(device, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, framebuffer_linear_sampler,
                      error)) {
        return false;
    }

    // 27-28. Commands, frame slots and semaphores.
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The buffers are allocated once and recorded again and again. Without this flag a single
    // buffer could not be reset, and beginning one that was already recorded would be invalid.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = queue_family;
    if (!check_result(vkCreateCommandPool(device, &pool_info, nullptr, &command_pool), "vkCreateCommandPool", error)) {
        return false;
    }
    const int forced_frames = frames_from_environment();
    // The environment wins even in compatibility mode: a value of 2 gives two frames there, while
    // unset gives one in that mode and two otherwise.
    frames_in_flight = forced_frames ? std::uint32_t(forced_frames) : (compat ? 1u : 2u);
    print_line("[render] " + std::to_string(frames_in_flight) + " frame" + (frames_in_flight == 1 ? "" : "s") +
               " in flight");
    VkCommandBufferAllocateInfo cb_info{};
    cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cb_info.commandPool = command_pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Fences start signalled so that a wait on a slot that has not been submitted yet returns at
    // once; an unsignalled one would block with nothing left to signal it.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    // All slots in the array get their objects, whatever frames_in_flight says.
    for (FrameSlot& s : frame_slots) {
        if (!check_result(vkAllocateCommandBuffers(device, &cb_info, &s.command_buffer), "vkAllocateCommandBuffers",
                          error) ||
            !check_result(vkAllocateCommandBuffers(device, &cb_info, &s.upload_buffer), "vkAllocateCommandBuffers",
                          error) ||
            !check_result(vkCreateFence(device, &fence_info, nullptr, &s.fence), "vkCreateFence", error)) {
            return false;
        }
    }
    // These are copies of slot 0's handles and not further objects, so the slot remains the one
    // place to free them from.
    command_buffer = frame_slots[0].command_buffer;
    frame_fence = frame_slots[0].fence;
    // One index runs over both arrays, so between_fences must have at least as many elements as
    // between_buffers.
    for (std::size_t i = 0; i < between_buffers.size(); ++i) {
        if (!check_result(vkAllocateCommandBuffers(device, &cb_info, &between_buffers[i]), "vkAllocateCommandBuffers",
                          error) ||
            !check_result(vkCreateFence(device, &fence_info, nullptr, &between_fences[i]), "vkCreateFence", error)) {
            return false;
        }
    }
    VkSemaphoreCreateInfo semaphore_info{};
    semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    for (VkSemaphore& s : acquire_semaphores) {
        if (!check_result(vkCreateSemaphore(device, &semaphore_info, nullptr, &s), "vkCreateSemaphore", error)) {
            return false;
        }
    }

    // 29. GPU time, on the queue family the renderer submits to.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    // The families were read from the chosen device, so queue_family indexes them directly. Zero
    // valid bits means the queue cannot write timestamps.
    const std::uint32_t bits = families[queue_family].timestampValidBits;
    // An empty string means GPU time is available. The tests run in order and the first reason
    // found is the one printed.
    std::string no_time;
    if (present("ZORVIK_NO_GPU_TIMESTAMPS")) {
        no_time = "turned off (ZORVIK_NO_GPU_TIMESTAMPS)";
    } else if (compat) {
        no_time = "GPU compatibility mode";
    } else if (bits == 0) {
        no_time = "the graphics queue has no timestamps";
    } else if (!(properties.limits.timestampPeriod > 0.0f)) {
        no_time = "the device reports no timestamp period";
    } else {
        VkQueryPoolCreateInfo query_info{};
        query_info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
        query_info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        query_info.queryCount = 64;
        if (vkCreateQueryPool(device, &query_info, nullptr, &timestamp_pool) != VK_SUCCESS) {
            // Reset to null because a failed creation gives no usable handle, and null is what
            // tells the rest of the renderer that there is no pool.
            timestamp_pool = VK_NULL_HANDLE;
            no_time = "vkCreateQueryPool failed";
        } else {
            query_info.queryCount = 4;
            // Losing this second pool leaves no_time empty: the main timestamps stay in use and
            // only the present pool is null.
            if (vkCreateQueryPool(device, &query_info, nullptr, &present_timestamp_pool) != VK_SUCCESS) {
                present_timestamp_pool = VK_NULL_HANDLE;
            }
        }
    }
    if (!no_time.empty()) {
        perf::counters().note_gpu_time_unavailable();
        print_line("[perf] no GPU time: " + no_time);
    } else {
        timestamp_period = properties.limits.timestampPeriod;
        // The mask keeps the valid low bits of a tick count: 36 bits give 0xFFFFFFFFF. 64 is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        timestamp_mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        char period[32];
        std::snprintf(period, sizeof period, "%g", timestamp_period);
        print_line("[perf] GPU timestamps: " + std::to_string(bits) + " bits, " + period + " ns per tick");
    }

    // 30. The big host-visible buffers and the one lighting set.
    if (!make_mapped_buffer(ring_bytes,
                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                            ring_buffer, error) ||
        !make_mapped_buffer(index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, index_buffer, error)) {
        return false;
    }
    // Dynamic offsets must be multiples of the device's alignment. Vulkan makes that a power of
    // two, so the larger of it and 16 satisfies both: 4 gives 16, 256 gives 256. With 256, a
    // 144-byte block that follows one at offset 0 can start no earlier than 256.
    uniform_alignment = std::max<std::uint64_t>(16, properties.limits.minUniformBufferOffsetAlignment);
    lighting_set = lighting_sets.allocate(error);
    if (!lighting_set) return false;
    // The range of binding 3 comes from the device's limit, because a storage descriptor larger
    // than maxStorageBufferRange is invalid.
    const RawBinding raw = raw_binding_for(properties.limits.maxStorageBufferRange);
    raw_binding_range = raw.range;
    gpu_decode_possible = raw.gpu_decode;
    if (!raw.gpu_decode) log_line(raw.reason);
    if (check_gpu_decode) {
        std::string ignored;
        // The check buffer is optional, so its error text is dropped and a partly made buffer is
        // released.
        if (!make_mapped_buffer(check_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, check_buffer, ignored)) {
            destroy_mapped_buffer(check_buffer);
        }
    }
    // The position in this array is the binding number. For the first three, the range is the
    // window a shader sees from the dynamic offset given at bind time, so it has to cover the
    // whole uniform block; the base offset stays 0.
    const VkDescriptorBufferInfo buffers[5] = {{ring_buffer.buffer, 0, 496},
                                               {ring_buffer.buffer, 0, 144},
                                               {ring_buffer.buffer, 0, 544},
                                               {ring_buffer.buffer, 0, raw_binding_range},
                                               {check_buffer.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[5]{};
    for (std::uint32_t i = 0; i < 5; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = lighting_set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = i < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &buffers[i];
    }
    // Without a check buffer binding 4 is left unwritten, since a null buffer may not be put in an
    // ordinary descriptor. That is valid as long as no bound shader uses the binding.
    vkUpdateDescriptorSets(device, check_buffer.buffer ? 5 : 4, writes, 0, nullptr);

    // 31. The white texture draws untextured primitives through the textured path.
    const std::uint32_t white = 0xFFFFFFFF;
    // create_texture has no error parameter. Clearing last_error first makes sure that the text
    // read below belongs to this call and not to an earlier one.
    last_error.clear();
    white_texture = create_texture(1, 1, &white);
    if (!white_texture.set) {
        error = "the white texture: " + (last_error.empty() ? std::string("its image could not be made") : last_error);
        return false;
    }

    // 32-33. The start-up self-test.
    if (!present("ZORVIK_NO_GPU_SELFTEST")) run_start_up_self_test();
    health->started = true;

    // 34. Texture replacements and the texture pack.
    ReplacementTextures::Device replacement_device{physical_device, device, queue, queue_family, texture_set_layout};
    std::string replacement_error;
    replacements_ready = replacements.initialize(replacement_device, replacement_error);
    if (replacements_ready) {
        replacements.set_sharp(sharp_textures);
        texture_pack_enabled = video.texture_pack;
        // Set to the opposite of the wanted state, so that the two differ when apply_texture_pack
        // runs, whichever way the setting stands.
        texture_pack_applied = !texture_pack_enabled;
        apply_texture_pack();
    } else {
        print_line("[texpack] unavailable: " + replacement_error);
    }

    // 35. The texture dumper.
    if (const char* dump = std::getenv("ZORVIK_TEXTURE_DUMP"); dump && *dump) {
        // Has to follow step 34, because a loaded pack's options take the place of the defaults.
        texture_dumper = std::make_unique<TextureDumper>(
            std::filesystem::path(dump), texture_pack ? texture_pack->options : texture_dump_default_options());
        print_line(std::string("[texpack] writing new textures to ") + dump);
    }

    // 36. The performance overlay.
    std::string overlay_error;
    overlay_ready = create_overlay(overlay_error);
    if (!overlay_ready) {
        // create_overlay may have stopped halfway, so whatever it made is released before going on
        // without it.
        destroy_overlay();
        print_line("[perf] overlay unavailable: " + overlay_error);
    }
    // Both overlay settings show it, but only if it could be created; set_perf_overlay keeps to
    // the same rule.
    overlay_shown = overlay_ready && (video.performance == settings::PerfDisplay::overlay ||
                                      video.performance == settings::PerfDisplay::overlay_log);

    // 37-39. Prewarm and the summary lines.
    device_name = properties.deviceName;
    prewarm_pipelines();
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
    // Describes the memory type that make_mapped_buffer picked for the ring buffer.
    const VkMemoryPropertyFlags ring_flags = memory.memoryTypes[ring_buffer.memory_type].propertyFlags;
    char ids[96];
    // The longest result is 57 characters, 33 fixed and three numbers of up to 8 hex digits, so 96
    // bytes are enough.
    std::snprintf(ids, sizeof ids, ", driver 0x%x, vendor 0x%x, device 0x%x", properties.driverVersion,
                  properties.vendorID, properties.deviceID);
    print_line("[render] Vulkan " + std::to_string(VK_API_VERSION_MAJOR(properties.apiVersion)) + "." +
               std::to_string(VK_API_VERSION_MINOR(properties.apiVersion)) + "." +
               std::to_string(VK_API_VERSION_PATCH(properties.apiVersion)) + ids + "; vertex buffer 780 MiB in memory type " +
               std::to_string(ring_buffer.memory_type) + " (" +
               ((ring_flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? "device local, " : "") +
               ((ring_flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ? "cached" : "uncached") +
               "); depth format " + std::to_string(static_cast<int>(depth_format)));
    print_line("Renderer: Vulkan on " + device_name + ", target " + std::to_string(target_extent.width) + "x" +
               std::to_string(target_extent.height));
    // Set last, because resize_targets does nothing while it is false and so cannot run on a
    // half-built renderer.
    initialized = true;
    return true;
}

}  // namespace zorvik::gpu
