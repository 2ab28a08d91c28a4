/*
 * Feeds hand-made Vulkan query results through the device checks and text helpers and compares the
 * exact words that come back, so no driver takes part. The requirement cases and the log report
 * start from a shared description that passes, and change a few values on their own copy of it.
 * Driver version texts, compatibility reasons and result, format and flag names are checked from
 * small tables. The report is captured from standard output. Since texts are matched word for word
 * and in order, a changed phrase in the code under test shows up here.
 */
#include "profiles/zorvik/gpu/device_facts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace zorvik::gpu {
namespace {

using ::testing::ElementsAreArray;

// Packs a version as Vulkan does, with the patch in the low 12 bits, the minor number above it and
// the major from bit 22: v(1, 3, 250) is 0x4030FA. Nothing is masked, so a patch over 4095 would
// spill into the minor number.
constexpr std::uint32_t v(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
    return (major << 22) | (minor << 12) | patch;
}

// A device that meets every requirement.
DeviceQueries good_device() {
    DeviceQueries q;
    q.limits.maxPushConstantsSize = 128;
    q.limits.maxBoundDescriptorSets = 4;
    q.limits.maxDescriptorSetUniformBuffersDynamic = 8;
    q.limits.maxUniformBufferRange = 65536;
    q.limits.maxVertexInputAttributes = 16;
    q.limits.maxImageDimension2D = 8192;
    // Gives each queried format an entry with no features. This must come before the lines below,
    // which fill in single fields of these entries, or it would wipe them.
    for (VkFormat f : queried_formats()) q.formats[f] = VkFormatProperties{};
    // 0x1D81 is sampled, colour attachment, blend, blit source, blit destination and linear
    // filtering; 0xC000 adds both copy directions.
    q.formats[VK_FORMAT_R8G8B8A8_UNORM].optimalTilingFeatures = 0x1D81 | 0xC000;
    q.formats[VK_FORMAT_D32_SFLOAT].optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    for (VkFormat f : {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM,
                       VK_FORMAT_R32G32B32_SFLOAT}) {
        q.formats[f].bufferFeatures = VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
    }
    q.memory.memoryTypeCount = 2;
    q.memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // Both flags sit on one memory type. Type 0 has neither, so taking coherence from type 1
    // leaves the device without usable host memory.
    q.memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    q.memory.memoryHeapCount = 1;
    q.memory.memoryHeaps[0].size = 2048ull << 20;
    return q;
}

DeviceFacts good_facts() {
    DeviceFacts f;
    f.name = "Fake GPU";
    f.vendor_id = 0x10DE;
    f.api_version = v(1, 3, 250);
    // 1024 MiB, above the 780 MiB that the renderer asks for in one piece.
    f.max_allocation_size = 1024ull << 20;
    return f;
}

// One row of the requirement table: change spoils a fresh copy of the good device and facts, and
// missing lists the expected messages in order. An empty list means the device is accepted.
struct RequirementCase {
    const char* name;
    std::function<void(DeviceQueries&, DeviceFacts&)> change;
    std::vector<std::string> missing;
};

TEST(DeviceRequirements, EachMissingItemReadsAsTheRendererSaysIt) {
    const std::vector<RequirementCase> cases = {
        {"everything there", [](DeviceQueries&, DeviceFacts&) {}, {}},
        {"Vulkan 1.0 without extended properties",
         [](DeviceQueries&, DeviceFacts& f) {
             f.api_version = v(1, 0, 3);
             f.max_allocation_size = 0;  // never read on 1.0: the allocation check is skipped
         },
         {"Vulkan 1.1 (the driver offers 1.0.3)"}},
        {"one descriptor set and no depth format",
         [](DeviceQueries& q, DeviceFacts&) {
             q.limits.maxBoundDescriptorSets = 1;
             // D32 was the one depth format with features in good_device, so clearing it leaves no
             // candidate at all.
             q.formats[VK_FORMAT_D32_SFLOAT].optimalTilingFeatures = 0;
         },
         {"two descriptor sets (1)", "a depth buffer format"}},
        {"a later depth candidate qualifies",
         [](DeviceQueries& q, DeviceFacts&) {
             q.formats[VK_FORMAT_D32_SFLOAT].optimalTilingFeatures = 0;
             q.formats[VK_FORMAT_D16_UNORM].optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
         },
         {}},
        {"largest allocation too small",
         [](DeviceQueries&, DeviceFacts& f) { f.max_allocation_size = 512ull << 20; },
         {"a 780 MiB allocation (the largest is 512 MiB)"}},
        {"largest allocation exactly enough",
         [](DeviceQueries&, DeviceFacts& f) { f.max_allocation_size = 0x30C00000; }, {}},
        {"small limits",
         [](DeviceQueries& q, DeviceFacts&) {
             // Each value falls below what its message asks for: 64 of 128, 2 of 3, 512 of 544, 3
             // of 4 and 2048 of 4096. The messages follow a fixed order, which the expected list
             // repeats.
             q.limits.maxPushConstantsSize = 64;
             q.limits.maxDescriptorSetUniformBuffersDynamic = 2;
             q.limits.maxUniformBufferRange = 512;
             q.limits.maxVertexInputAttributes = 3;
             q.limits.maxImageDimension2D = 2048;
         },
         {"128 bytes of push constants (64)", "three dynamic uniform buffers (2)",
          "a 544-byte uniform buffer range (512)", "four vertex attributes (3)", "4096-pixel images (2048)"}},
        {"RGBA8 without blits and a vertex format short",
         [](DeviceQueries& q, DeviceFacts&) {
             // Leaves out the blit bits 0x400 and 0x800. The message then lists what the format
             // does have, in the order of the name table and not of the bits: linear is 0x1000 yet
             // comes before color, 0x80.
             q.formats[VK_FORMAT_R8G8B8A8_UNORM].optimalTilingFeatures = 0x1 | 0x1000 | 0x80 | 0x100;
             q.formats[VK_FORMAT_R32G32_SFLOAT].bufferFeatures = 0;
         },
         {"RGBA8 images to draw into, sample and scale (has: sampled linear color blend)",
          "vertex format R32G32_SFLOAT"}},
        {"no coherent host memory",
         [](DeviceQueries& q, DeviceFacts&) {
             q.memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
         },
         {"host-visible, coherent memory"}},
    };
    for (const RequirementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's damage cannot reach the next.
        DeviceQueries q = good_device();
        DeviceFacts f = good_facts();
        c.change(q, f);
        // The allocation limit is inclusive: 0x30C00000 is 0x30C MiB, or 780 MiB, and passes.
        // ElementsAreArray also checks order and count, so an extra message fails the case.
        EXPECT_THAT(missing_requirements(q, f, largest_renderer_allocation), ElementsAreArray(c.missing));
    }
}

TEST(DeviceRequirements, DriverVersionsAndCompatibilityReasons) {
    struct Case {
        std::uint32_t vendor;
        std::uint32_t driver;
        const char* version_text;
        const char* reason;
    };
    // The version layout depends on the vendor. For 0x13B5 the bits from 22 up are the r number
    // and those from 12 up the p number, so (37 << 22) | (1 << 12) reads r37p1. For 0x5143,
    // 0x802000 splits into 2, 2 and 0 with the raw value kept beside it. The other two vendors
    // here get plain hex.
    const Case cases[] = {
        {0x13B5, (37u << 22) | (1u << 12), "r37p1", "Mali driver r37p1 is older than r38"},
        {0x13B5, (38u << 22), "r38p0", ""},
        {0x1010, 0x12345, "0x12345", "PowerVR driver"},
        {0x5143, 0x802000, "2.2.0 (0x802000)", ""},
        {0x10005, 0, "0x0", ""},
    };
    for (const Case& c : cases) {
        DeviceFacts f;
        f.vendor_id = c.vendor;
        f.driver_version = c.driver;
        EXPECT_EQ(f.driver_version_text(), c.version_text);
        EXPECT_EQ(compat_reason(f), c.reason);
    }
}

TEST(DeviceTexts, ResultNamesAndDescriptionsCarryTheirNumbers) {
    struct Case {
        VkResult result;
        const char* name;
        const char* description;
    };
    // The two functions know different names. The pool errors are spelled out only by
    // describe_result, while initialization failed, out of date and invalid shader are known only
    // to vk_result_name. For a result it does not list, describe_result falls back to the signed
    // number, so the log still identifies it.
    const Case cases[] = {
        {VK_SUCCESS, "VK_SUCCESS", "VK_SUCCESS (0)"},
        {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST", "VK_ERROR_DEVICE_LOST (-4)"},
        {VK_ERROR_FRAGMENTED_POOL, "an unlisted VkResult", "VK_ERROR_FRAGMENTED_POOL (-12)"},
        {VK_ERROR_OUT_OF_POOL_MEMORY, "an unlisted VkResult", "VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000)"},
        {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED", "VkResult -3"},
        {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR", "VkResult -1000001004"},
        {VK_EVENT_SET, "an unlisted VkResult", "VkResult 3"},
        {VK_ERROR_INVALID_SHADER_NV, "VK_ERROR_INVALID_SHADER_NV", "VkResult -1000012000"},
    };
    for (const Case& c : cases) {
        // A C string comes back here, and EXPECT_EQ would compare pointers instead of text.
        EXPECT_STREQ(vk_result_name(c.result), c.name);
        EXPECT_EQ(describe_result(c.result), c.description);
    }
    EXPECT_EQ(format_label(static_cast<VkFormat>(58)), "format 58");
    // The label drops both the VK_FORMAT_ prefix and the _PACK32 suffix.
    EXPECT_EQ(format_label(VK_FORMAT_X8_D24_UNORM_PACK32), "X8_D24_UNORM");
    EXPECT_STREQ(format_name(VK_FORMAT_R8G8B8A8_SNORM), "another format");
    EXPECT_EQ(format_features_text(0), "none");
    EXPECT_EQ(format_features_text(0x40 | 0x1 | 0x8000), "sampled copy-dst vertex");
    // 0x1F sets the five lowest property bits, one for each name.
    EXPECT_EQ(memory_flags_text(0x1F), "device-local|host-visible|coherent|cached|lazy");
    EXPECT_EQ(memory_flags_text(0), "none");
    EXPECT_EQ(hex_text(0), "0x0");
    EXPECT_EQ(hex_text(0x13B5), "0x13b5");
}

TEST(DeviceReport, FakeDeviceReportWithAndWithoutSurface) {
    DeviceQueries q = good_device();
    q.extensions = {"VK_KHR_swapchain", "VK_KHR_maintenance3"};
    DeviceFacts f = good_facts();
    f.api_version = v(1, 0, 3);
    // Zero stands for a size that was not queried, and the report prints it as unknown.
    f.max_allocation_size = 0;
    f.driver_name = "fakedrv";
    f.driver_info = "test build";
    f.device_id = 0x1234;

    ::testing::internal::CaptureStdout();
    // A null surface leaves out the surface lines, so the extension list ends the report. The
    // capture has to be collected before the next one starts, as gtest allows one at a time.
    log_device(q, nullptr, f);
    const std::string plain = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(plain, ::testing::StartsWith(
                           "[gpu] Fake GPU, Vulkan 1.0.3, driver 0x0 fakedrv (test build), vendor 0x10de, device 0x1234\n"
                           "[gpu] limits: image2D 8192, push constants 128, bound sets 4, dynamic uniform buffers 8, "
                           "uniform range 65536, storage range 0, samplers per stage 0, vertex attributes 16, "
                           "allocations 0, largest allocation unknown, uniform alignment 0, timestamps no\n"));
    // D24 has an entry but no features, so it is logged as none instead of being skipped.
    EXPECT_THAT(plain, ::testing::HasSubstr("[gpu] format D32_SFLOAT: depth\n[gpu] format D24_UNORM_S8_UINT: none\n"));
    EXPECT_THAT(plain, ::testing::HasSubstr("[gpu] memory heap 0: 2048 MiB\n[gpu] memory type 0: heap 0, device-local\n"
                                            "[gpu] memory type 1: heap 0, host-visible|coherent\n"));
    EXPECT_THAT(plain, ::testing::EndsWith("[gpu] 2 device extensions: VK_KHR_swapchain VK_KHR_maintenance3\n"));

    SurfaceQueries s;
    s.capabilities.minImageCount = 2;
    // In Vulkan a maximum of 0 means no upper limit; the report prints the raw number, hence
    // "images 2-0".
    s.capabilities.maxImageCount = 0;
    s.capabilities.currentExtent = {960, 544};
    s.capabilities.supportedUsageFlags = 0x9F;
    // Formats in the sRGB nonlinear space are listed by label, and the third, in another space, is
    // only counted.
    s.formats = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                 {static_cast<VkFormat>(58), VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                 {VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}};
    s.present_modes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    ::testing::internal::CaptureStdout();
    log_device(q, &s, f);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::EndsWith("[gpu] surface: images 2-0, usage 0x9f, composite alpha 0x0, transforms 0x0, "
                                    "current transform 0x0, extent 960x544\n"
                                    "[gpu] surface formats: B8G8R8A8_SRGB, format 58 (and 1 in other colour spaces)\n"
                                    "[gpu] present modes: 2 0 (0 immediate, 1 mailbox, 2 fifo, 3 fifo relaxed)\n"));
}

}  // namespace
}  // namespace zorvik::gpu
