/*
 * Builds graphics pipelines on a real Vulkan device and checks what the renderer keeps, prints and
 * writes to disk while doing so. Each test lends the fixture's device to an Impl, drives the
 * pipeline calls directly and compares the captured stdout with the expected log lines. The cache
 * is loaded before the prewarm is started, since without a cache there is no prewarm and no key
 * file. Tests that span two runs share state through the files in the fixture's temporary folder.
 * Environment switches are set before the calls they are meant to affect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "profiles/zorvik/gpu/renderer_impl.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Counts overlapping matches too, as the search resumes one character after the last hit: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One renderer's worth of pipeline objects on the fixture's device.
class PipelineTest : public ::testing::Test {
protected:
    // The device, the main pass and the data folder have to be in place before
    // create_pipeline_objects. A fatal assertion in here leaves this helper only, not the test
    // that called it.
    void start(VulkanRenderer::Impl& impl) {
        vulkan.lend(impl);
        impl.main_pass = vulkan.make_main_pass();
        impl.data_folder = folder.path();
        std::string error;
        ASSERT_TRUE(impl.create_pipeline_objects(error)) << error;
    }
    // The Impl releases its own objects while it still holds the lent device; only then is the
    // device handed back.
    void finish(VulkanRenderer::Impl& impl) {
        impl.release();
        vulkan.give_back(impl);
    }
    void TearDown() override { EXPECT_THAT(vulkan.validation_messages(), IsEmpty()); }

    vosk::testing::TestVulkan vulkan;
    vosk::testing::TempFolder folder{"vosk-pipelines"};
};

// Gives 32 keys, no two alike: 0 to 19 from the first loop, 20 to 29 from the second, then 30 and
// 31. Tests compare pipeline counts with this size and pick keys by index, so a duplicate or a
// reordering would break them. For example, f = 7 gives 1, 7, 12, 1 as the first four fields, and
// d = 6 gives odd = 0 and second = 1.
std::vector<PipelineKey> varied_keys() {
    std::vector<PipelineKey> keys;
    for (u32 f = 0; f <= 19; ++f) keys.push_back(PipelineKey{1, f, 19 - f, f % 6, 0, 0, 0, 0, 0, 15, 0, 0});
    for (u32 d = 0; d <= 9; ++d) {
        const u8 odd = static_cast<u8>(d & 1), second = static_cast<u8>((d >> 1) & 1);
        keys.push_back(PipelineKey{0, 0, 0, 0, 1, odd, d, odd, second, d, 1, 0});
    }
    keys.push_back(PipelineKey{1, 10, 18, 0, 1, 1, 4, 1, 0, 15, 1, 1});  // GPU-decoded, constant blend
    keys.push_back(PipelineKey{0, 0, 0, 0, 1, 1, 1, 0, 0, 7, 0, 1});
    return keys;
}

TEST_F(PipelineTest, EveryKindOfKeyBuildsCleanly) {
    VulkanRenderer::Impl impl;
    start(impl);
    ::testing::internal::CaptureStdout();
    for (const PipelineKey& key : varied_keys()) EXPECT_NE(impl.find_pipeline(key), VK_NULL_HANDLE);
    const VkPipeline first = impl.find_pipeline(varied_keys()[0]);
    EXPECT_EQ(impl.find_pipeline(varied_keys()[0]), first);  // the same key, the same pipeline
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(impl.pipelines.size(), varied_keys().size());
    // Repeated requests do not count: find_pipeline ran 34 times, yet 32 pipelines were made.
    EXPECT_EQ(impl.health->made.load(), varied_keys().size());
    EXPECT_EQ(impl.health->refused.load(), 0u);
    EXPECT_FALSE(impl.health->plain.load());
    finish(impl);
}

TEST_F(PipelineTest, RefusedPipelinesFallBackToThePlainShaderOnceEvenWithPrewarmRacing) {
    setenv("ZORVIK_GPU_FAIL_PIPELINES", "1", 1);
    const std::vector<PipelineKey> keys = varied_keys();
    const std::vector<std::uint8_t> file = encode_pipeline_keys(keys);
    // A key file written by hand stands in for an earlier run, so the prewarm has work at once.
    vosk::testing::write_test_file(folder / "pipeline_keys.bin", std::string(file.begin(), file.end()));

    VulkanRenderer::Impl impl;
    start(impl);
    ::testing::internal::CaptureStdout();
    impl.load_pipeline_cache();
    ASSERT_NE(impl.pipeline_cache, VK_NULL_HANDLE);
    impl.prewarm_pipelines();
    // Without a running prewarm the loop below would race against nothing and the test would prove
    // little.
    ASSERT_TRUE(impl.prewarm_started);
    // The emulation thread asks for the same keys, backwards, meanwhile.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) EXPECT_NE(impl.find_pipeline(*it), VK_NULL_HANDLE);
    // The background thread has to be done before the capture is read, or its lines could be
    // missing.
    impl.stop_prewarm();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Exactly one line, although both threads may meet a refusal before either has switched to the
    // plain shader.
    EXPECT_EQ(count_of(out, "[gpu-compat] the plain fragment shader works where the specialized one failed; using it "
                            "for every pipeline from now on\n"),
              1)
        << out;
    // Which thread's key is refused first is up to the race.
    EXPECT_THAT(out, ::testing::ContainsRegex("\\[render\\] vkCreateGraphicsPipelines failed: VK_ERROR_INITIALIZATION_FAILED "
                                              "\\(1 so far; specialized fragment shader, alpha test o(n|ff), blend o(n|ff), "
                                              "depth test o(n|ff)\\)\n"));
    // The number is left open, since stop_prewarm may come before the background thread has got
    // through all the keys.
    EXPECT_THAT(out, ::testing::ContainsRegex("\\[render\\] [0-9]+ pipelines of earlier runs made in the background in "
                                              "[0-9]+\\.[0-9] ms\n"));
    EXPECT_TRUE(impl.health->plain.load());
    EXPECT_LE(impl.health->refused.load(), 8u);  // both threads may refuse before the switch, nothing after it
    {
        // The counters are read with load(), but the text is shared between threads and needs the
        // mutex. It stays empty because the plain shader worked.
        std::lock_guard<std::mutex> lock(impl.health->mutex);
        EXPECT_EQ(impl.health->problem, "");
    }
    finish(impl);
}

TEST_F(PipelineTest, RefusalsAreLoggedUpTo8AndAtMultiplesOf256) {
    setenv("ZORVIK_GPU_FAIL_PIPELINES", "1", 1);
    VulkanRenderer::Impl impl;
    start(impl);
    impl.compat_auto = true;
    ::testing::internal::CaptureStdout();
    // Values on both sides of each limit: 8 is logged and 9 is not, 255 is not, 256 is, 257 is
    // not, and 512 is again.
    std::vector<std::uint32_t> counts = {1, 2, 8, 9, 255, 256, 257, 512};
    for (std::uint32_t n : counts) {
        // Presets the counter so that the next refusal is number n, which spares the test hundreds
        // of real refusals.
        impl.health->refused = n - 1;
        impl.health->plain = false;  // refuse the specialised shader every time
        PipelineKey key;
        key.write_mask = n & 15;
        // Calls create_pipeline instead of find_pipeline, so no stored pipeline can answer: 256
        // and 512 both give write_mask 0. The result belongs to the test, which destroys it below.
        const VkPipeline p = impl.create_pipeline(key);
        ASSERT_NE(p, VK_NULL_HANDLE);  // the plain shader still makes it
        vkDestroyPipeline(impl.device, p, nullptr);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (std::uint32_t n : counts) {
        const bool logged = n <= 8 || n % 256 == 0;
        // The opening bracket matters: without it, "2 so far" would also match inside "512 so
        // far".
        EXPECT_EQ(count_of(out, "(" + std::to_string(n) + " so far; specialized fragment shader"), logged ? 1 : 0) << n;
    }
    // Auto mode asks for compatibility mode at the first refusal only.
    EXPECT_TRUE(impl.health->compat_requested.load());
    {
        std::lock_guard<std::mutex> lock(impl.health->mutex);
        EXPECT_EQ(impl.health->request_reason, "Auto: the driver refused a pipeline (VK_ERROR_INITIALIZATION_FAILED)");
    }
    finish(impl);
}

TEST_F(PipelineTest, TooShortAndForeignCacheFilesAreReplaced) {
    // A null bytes means no file is written. line is the entire output expected from
    // load_pipeline_cache, not a part of it.
    struct Case {
        const char* name;
        std::function<std::string(const VkPhysicalDeviceProperties&)> bytes;
        const char* line;
    };
    // A Vulkan pipeline cache starts with a 32-byte header: four 32-bit words (header length,
    // version, vendor, device), then the 16-byte UUID. 31 bytes is thus one too few. Each foreign
    // file is long enough and differs from the real device in a single field, so one comparison
    // alone has to reject it.
    const Case cases[] = {
        {"too short", [](const VkPhysicalDeviceProperties&) { return std::string(31, 'x'); },
         "[render] pipeline cache: new, the old one was too short\n"},
        {"another device",
         [](const VkPhysicalDeviceProperties& p) {
             std::string b(64, '\0');
             const std::uint32_t header[4] = {32, 1, p.vendorID, p.deviceID + 1};
             std::memcpy(b.data(), header, 16);
             std::memcpy(b.data() + 16, p.pipelineCacheUUID, VK_UUID_SIZE);
             return b;
         },
         "[render] pipeline cache: new, the old one was made by another device or driver\n"},
        {"another driver build",
         [](const VkPhysicalDeviceProperties& p) {
             std::string b(64, '\0');
             const std::uint32_t header[4] = {32, 1, p.vendorID, p.deviceID};
             std::memcpy(b.data(), header, 16);
             std::memcpy(b.data() + 16, p.pipelineCacheUUID, VK_UUID_SIZE);
             // Byte 20 is the fifth byte of the UUID, which starts at 16. XOR with a nonzero value
             // always changes it, whatever the driver reports.
             b[20] ^= 0x5A;
             return b;
         },
         "[render] pipeline cache: new, the old one was made by another device or driver\n"},
        {"none yet", nullptr, "[render] pipeline cache: new\n"},
    };
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(vulkan.physical_device, &properties);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so a cache left by the case before must not be found by this
        // one.
        std::filesystem::remove(folder / "pipeline_cache.bin");
        if (c.bytes) vosk::testing::write_test_file(folder / "pipeline_cache.bin", c.bytes(properties));
        VulkanRenderer::Impl impl;
        start(impl);
        ::testing::internal::CaptureStdout();
        impl.load_pipeline_cache();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_NE(impl.pipeline_cache, VK_NULL_HANDLE);
        finish(impl);
    }
}

TEST_F(PipelineTest, CompatibilityModeAndTheSwitchTurnTheCacheOff) {
    VulkanRenderer::Impl impl;
    start(impl);
    impl.compat = true;
    // Both reasons now hold at once, and the first line expected below shows that compatibility
    // mode is the one reported. Clearing compat then leaves the variable as the reason for the
    // second call.
    setenv("ZORVIK_NO_PIPELINE_CACHE", "1", 1);
    ::testing::internal::CaptureStdout();
    impl.load_pipeline_cache();
    impl.compat = false;
    impl.load_pipeline_cache();
    impl.prewarm_pipelines();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[render] pipeline cache off (GPU compatibility mode)\n"
              "[render] pipeline cache off (ZORVIK_NO_PIPELINE_CACHE)\n");
    EXPECT_EQ(impl.pipeline_cache, VK_NULL_HANDLE);
    EXPECT_TRUE(impl.keys_path.empty());  // no cache: no prewarm, no key file
    finish(impl);
    // Checked after finish, so a key file written during release would be noticed as well.
    EXPECT_FALSE(std::filesystem::exists(folder / "pipeline_keys.bin"));
}

TEST_F(PipelineTest, ASecondRunLoadsTheCacheAndPrewarmsTheKeysOfTheFirst) {
    // One key from each part of varied_keys: the first loop, the second loop and the extra pair.
    const std::vector<PipelineKey> keys = {varied_keys()[1], varied_keys()[21], varied_keys()[30]};
    {
        VulkanRenderer::Impl first;
        start(first);
        ::testing::internal::CaptureStdout();
        first.load_pipeline_cache();
        first.prewarm_pipelines();  // no key file yet: nothing starts, but keys will be saved
        for (const PipelineKey& k : keys) ASSERT_NE(first.find_pipeline(k), VK_NULL_HANDLE);
        first.report_pipelines(false);  // within 3 s of the last new pipeline: nothing yet
        EXPECT_FALSE(std::filesystem::exists(folder / "pipeline_cache.bin"));
        finish(first);  // shutdown reports now
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr("[render] pipeline cache: new\n"));
        EXPECT_THAT(out, ::testing::ContainsRegex(
                             "\\[render\\] 3 new pipelines in [0-9]+\\.[0-9] ms, 3 so far; pipeline cache saved\n"));
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "pipeline_cache.bin"));
    // No half-written file may be left beside the finished cache.
    EXPECT_FALSE(std::filesystem::exists(folder / "pipeline_cache.bin.partial"));
    const std::string key_bytes = vosk::testing::read_test_file(folder / "pipeline_keys.bin");
    // The span only points into key_bytes, which therefore has to outlive the decoding.
    auto saved = decode_pipeline_keys(std::span(reinterpret_cast<const std::uint8_t*>(key_bytes.data()), key_bytes.size()));
    ASSERT_TRUE(saved);
    std::vector<PipelineKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(*saved, sorted);  // in key order

    VulkanRenderer::Impl second;
    start(second);
    ::testing::internal::CaptureStdout();
    second.load_pipeline_cache();
    second.prewarm_pipelines();
    // Joining here makes the count below exact and lets the map be read without the thread still
    // adding to it.
    second.prewarm->thread.join();  // let it finish all three
    EXPECT_EQ(second.prewarm->pipelines.size(), 3u);
    EXPECT_NE(second.find_pipeline(keys[0]), VK_NULL_HANDLE);
    // The pipeline was handed over, not built again: one taken, none new. The other two were never
    // asked for, so the log line at the end says 1 although 3 were prewarmed.
    EXPECT_EQ(second.taken_from_prewarm, 1u);
    EXPECT_EQ(second.new_pipelines, 0u);
    finish(second);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::ContainsRegex("\\[render\\] pipeline cache: [0-9]+ KiB from .*pipeline_cache.bin\n"));
    EXPECT_THAT(out, ::testing::ContainsRegex("\\[render\\] 3 pipelines of earlier runs made in the background in "));
    EXPECT_THAT(out, HasSubstr("[render] 1 pipelines came from the background prewarm\n"));
}

}  // namespace
}  // namespace zorvik::gpu
