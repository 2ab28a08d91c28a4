// Status texts without a working renderer, and the rate of descriptor
// failure and compatibility lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"

namespace zorvik::gpu {
namespace {

using ::testing::HasSubstr;

// The status texts are derived from Impl fields, so the test walks through them by setting those
// fields directly, with no device behind them.
TEST(RendererStatus, BeforeInitialisationTheStatusIsOffAndThereIsNoProblem) {
    VulkanRenderer renderer;
    EXPECT_EQ(renderer.gpu_compat_status(), "Off");
    EXPECT_EQ(renderer.gpu_problem(), "");
    EXPECT_EQ(renderer.device_name(), "");
    EXPECT_EQ(renderer.device_summary(), "");
    EXPECT_EQ(renderer.display_refresh(), 0.0f);
    VulkanRenderer::Impl& impl = renderer.impl();
    impl.initialized = true;
    // The plain flag alone keeps the status at Off with a reason; once compat is set as well, On
    // and its own reason take precedence.
    impl.health->plain = true;
    EXPECT_EQ(renderer.gpu_compat_status(), "Off (plain shader after a failure)");
    impl.compat = true;
    impl.compat_reason_text = "the Video setting";
    EXPECT_EQ(renderer.gpu_compat_status(), "On (the Video setting)");
    impl.facts.name = "Test GPU";
    // The packed version has to come out as its three readable parts.
    impl.facts.api_version = VK_MAKE_API_VERSION(0, 1, 3, 275);
    EXPECT_THAT(renderer.device_summary(), ::testing::EndsWith(", Vulkan 1.3.275"));
    // The first problem is kept and later ones do not replace it, so the original cause stays
    // visible.
    impl.set_problem("first");
    impl.set_problem("second");
    EXPECT_EQ(renderer.gpu_problem(), "first");
    // Taken back before the renderer is destroyed, since there are no Vulkan objects to tear down.
    impl.initialized = false;
}

// Lines appear at counts 1, 601 and 1201; the calls between them only raise the counter.
TEST(RendererStatus, DescriptorFailuresAreLoggedAtTheFirstAndEverySixHundredth) {
    VulkanRenderer::Impl impl;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 1201; ++i) impl.report_descriptor_failure("no texture set");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[render] no texture set; drawn without it (1 so far)\n"
              "[render] no texture set; drawn without it (601 so far)\n"
              "[render] no texture set; drawn without it (1201 so far)\n");
    EXPECT_EQ(impl.descriptor_failures, 1201u);
}

// The number of frames in flight can drop to 1 only while nothing has been presented; after that
// it stays at 2 and the log line says so. Both runs also set the plain flag shared through health.
TEST(RendererStatus, CompatibilityBeforeTheFirstPresentSetsOneFrameInFlightLaterKeepsThem) {
    for (const bool presented : {false, true}) {
        VulkanRenderer::Impl impl;
        impl.frames_in_flight = 2;
        impl.frames_presented = presented ? 1 : 0;
        ::testing::internal::CaptureStdout();
        impl.turn_on_compat("Auto: test");
        impl.turn_on_compat("again");  // already on: nothing
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(impl.compat);
        EXPECT_TRUE(impl.health->plain.load());
        // The second call must not replace the reason given by the first.
        EXPECT_EQ(impl.compat_reason_text, "Auto: test");
        EXPECT_EQ(impl.frames_in_flight, presented ? 2u : 1u);
        EXPECT_EQ(out, std::string("[gpu-compat] on (Auto: test): no specialization constants, pipeline cache, "
                                   "background pipelines, skipped loads or GPU timestamps") +
                           (presented ? "; frames in flight as they were" : "; 1 frame in flight") +
                           "; robust buffer access as the device was made (off)\n");
    }
}

// The request flag is cleared without a log line, so it cannot linger and take effect later.
TEST(RendererStatus, ARequestRaisedWhileCompatibilityIsOnIsDropped) {
    VulkanRenderer::Impl impl;
    impl.compat = true;
    impl.health->compat_requested = true;
    ::testing::internal::CaptureStdout();
    impl.apply_compat_request();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(impl.health->compat_requested.load());
}

}  // namespace
}  // namespace zorvik::gpu
