#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "profiles/zorvik/gpu/device_facts.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

// Prints this machine's lavapipe device once, and holds it to the
// renderer's requirements.
TEST(DeviceReport, LavapipeFactsMeetTheRequirements) {
    vosk::testing::TestVulkan vulkan(true);
    const DeviceFacts facts = read_device_facts(vulkan.physical_device);
    EXPECT_THAT(facts.name, ::testing::HasSubstr("llvmpipe"));
    EXPECT_FALSE(facts.driver_name.empty());  // a 1.1+ device reads its driver properties
    EXPECT_GE(facts.max_allocation_size, largest_renderer_allocation);

    ::testing::internal::CaptureStdout();
    log_device(vulkan.physical_device, vulkan.surface, facts);
    const std::string report = ::testing::internal::GetCapturedStdout();
    std::fputs(report.c_str(), stderr);  // the device report in the test log
    EXPECT_THAT(report, ::testing::StartsWith("[gpu] " + facts.name + ", Vulkan "));
    EXPECT_THAT(report, ::testing::HasSubstr("\n[gpu] format R8G8B8A8_UNORM: sampled linear color blend blit-src blit-dst"));
    EXPECT_THAT(report, ::testing::HasSubstr("\n[gpu] surface formats: "));
    EXPECT_THAT(report, ::testing::EndsWith("(0 immediate, 1 mailbox, 2 fifo, 3 fifo relaxed)\n"));

    EXPECT_THAT(missing_requirements(vulkan.physical_device, facts, largest_renderer_allocation), ::testing::IsEmpty());
    EXPECT_EQ(compat_reason(facts), "");
    EXPECT_THAT(vulkan.validation_messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zorvik::gpu
