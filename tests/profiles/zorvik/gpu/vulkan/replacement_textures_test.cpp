// Replacement images on the GPU, on lavapipe with the validation layer on:
// mip chains, the budget, the per-frame upload limit, eviction down to seven
// eighths of the budget, the over-budget line, clearing, and giving back the
// pixels of ready images that are no longer drawn.
#include "profiles/zorvik/gpu/texture_packs/replacement_textures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "tests/profiles/zorvik/gpu/vulkan/vulkan_fixture.h"

namespace zorvik::gpu {
namespace {

using ::testing::IsEmpty;

TEST(ReplacementBudget, MemoryVariableTable) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {nullptr, 1024}, {"", 1024},     {"abc", 1024}, {"63", 1024},   {"0", 1024},
        {"-5", 1024},    {" 100", 1024}, {"64", 64},    {"300MB", 300}, {"2048", 2048},
    };
    for (const auto& [text, mb] : cases) {
        EXPECT_EQ(texture_pack_memory_budget(text), mb << 20) << (text ? text : "(unset)");
    }
    EXPECT_EQ(texture_pack_memory_budget("99999999999999999999999"), ~std::uint64_t{0} >> 20 << 20)
        << "a huge number saturates instead of wrapping";
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1024, 256}, {1024, 512}, {3, 5}, {8192, 1}};
    const std::uint32_t levels[] = {1, 11, 11, 3, 14};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(replacement_mip_levels(sizes[i].first, sizes[i].second), levels[i]);
}

class Residency : public ::testing::Test {
protected:
    void SetUp() override {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 1;
        info.pBindings = &binding;
        ASSERT_EQ(vkCreateDescriptorSetLayout(vulkan.device, &info, nullptr, &layout), VK_SUCCESS);
    }
    void start(const char* budget) {
        if (budget) {
            setenv("ZORVIK_TEXTURE_PACK_MEMORY", budget, 1);
        } else {
            unsetenv("ZORVIK_TEXTURE_PACK_MEMORY");
        }
        std::string error;
        ASSERT_TRUE(textures.initialize(
            {vulkan.physical_device, vulkan.device, vulkan.queue, vulkan.queue_family, layout}, error))
            << error;
    }
    void TearDown() override {
        textures.shutdown();
        vkDestroyDescriptorSetLayout(vulkan.device, layout, nullptr);
        EXPECT_THAT(vulkan.validation_messages(), IsEmpty());
    }
    // A decoded image as a loader leaves it.
    std::shared_ptr<Replacement> ready(std::uint32_t w, std::uint32_t h, const std::string& name = "img.png") {
        auto r = std::make_shared<Replacement>();
        r->name = name;
        r->width = w;
        r->height = h;
        r->pixels.assign(std::size_t{w} * h * 4, 0x7F);
        r->state = ReplacementState::ready;
        std::lock_guard lock(pack.queue_mutex);
        pack.pending_bytes += r->pixels.size();
        return r;
    }
    // Lets every upload finish, then starts `frame`.
    void frame(std::uint64_t n) {
        ASSERT_EQ(vkQueueWaitIdle(vulkan.queue), VK_SUCCESS);
        textures.begin_frame(n);
    }

    vosk::testing::TestVulkan vulkan;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    TexturePack pack;  // no loaders: the test decodes
    ReplacementTextures textures;
};

TEST_F(Residency, UploadsMakeMipChainsAndFreeThePixels) {
    start(nullptr);
    EXPECT_EQ(textures.memory_budget(), 1024ull << 20);
    auto small = ready(1, 1);
    auto wide = ready(1024, 256);
    const VkDescriptorSet a = textures.descriptor(small, pack, 1);
    const VkDescriptorSet b = textures.descriptor(wide, pack, 1);
    ASSERT_NE(a, VK_NULL_HANDLE);
    ASSERT_NE(b, VK_NULL_HANDLE);
    EXPECT_EQ(small->load_state(), ReplacementState::consumed);
    EXPECT_TRUE(wide->pixels.empty());
    EXPECT_EQ(pack.pending(), 0u);
    ASSERT_TRUE(wide->resident);
    // The chain down to 1x1 takes about a third more than level 0.
    EXPECT_GE(wide->resident->bytes, 1024u * 256 * 4 * 4 / 3);
    EXPECT_EQ(textures.resident_count(), 2u);
    EXPECT_EQ(textures.resident_bytes(), small->resident->bytes + wide->resident->bytes);
    // Drawn again: the same set at once, also while the upload may run.
    EXPECT_EQ(textures.descriptor(wide, pack, 2), b);
    frame(3);
    EXPECT_EQ(textures.uploads_in_flight(), 0u);
    EXPECT_EQ(textures.descriptor(wide, pack, 3), b);
    textures.set_sharp(true);
}

TEST_F(Residency, AtMost32MiBAFrameExceptTheFirstUpload) {
    start(nullptr);
    // 2560 x 2048 x 4 bytes = 20 MiB each.
    auto one = ready(2560, 2048, "one"), two = ready(2560, 2048, "two"), three = ready(2560, 2048, "three");
    auto tiny = ready(16, 16, "tiny");
    EXPECT_NE(textures.descriptor(one, pack, 1), VK_NULL_HANDLE);
    EXPECT_EQ(textures.descriptor(two, pack, 1), VK_NULL_HANDLE) << "20 + 20 MiB pass the frame's limit";
    EXPECT_EQ(textures.descriptor(three, pack, 1), VK_NULL_HANDLE);
    EXPECT_NE(textures.descriptor(tiny, pack, 1), VK_NULL_HANDLE) << "a small one still fits";
    EXPECT_EQ(two->load_state(), ReplacementState::ready) << "it waits with its pixels";
    frame(2);
    EXPECT_NE(textures.descriptor(two, pack, 2), VK_NULL_HANDLE);
    EXPECT_EQ(textures.descriptor(three, pack, 2), VK_NULL_HANDLE);
    frame(3);
    EXPECT_NE(textures.descriptor(three, pack, 3), VK_NULL_HANDLE);
    EXPECT_EQ(textures.resident_count(), 4u);
}

TEST_F(Residency, EvictionGoesToSevenEighthsOldestFirstAndReportsOnce) {
    start("64");
    ASSERT_EQ(textures.memory_budget(), 64ull << 20);
    // 1024 x 1024 images: 4 MiB of pixels, a little more with mips.
    std::vector<std::shared_ptr<Replacement>> images;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 16; ++i) {
        images.push_back(ready(1024, 1024, "img" + std::to_string(i)));
        const std::uint64_t f = 1 + std::uint64_t(i) / 4;  // four a frame
        if (i % 4 == 0) frame(f);
        ASSERT_NE(textures.descriptor(images.back(), pack, f), VK_NULL_HANDLE) << i;
    }
    const std::uint64_t each = images[0]->resident->bytes;
    ASSERT_GT(textures.resident_bytes(), 64ull << 20);

    // Frame 5: everything was drawn within four frames, nothing may go.
    frame(5);
    frame(5);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(textures.resident_count(), 16u);
    // Printed as the total first passed the budget (12 images), and only then.
    const std::string line = "[texpack] the replacements drawn right now need " + std::to_string(12 * each >> 20) +
                             " MB, over the 64 MB budget (ZORVIK_TEXTURE_PACK_MEMORY)\n";
    EXPECT_EQ(err, line);

    // Frame 9: frames 1-4 are candidates (drawn before frame 5); the oldest go first.
    for (int i = 12; i < 16; ++i) textures.descriptor(images[i], pack, 8);
    ::testing::internal::CaptureStderr();
    frame(9);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    const std::uint64_t floor = (64ull << 20) / 8 * 7;
    EXPECT_LE(textures.resident_bytes(), floor);
    EXPECT_GT(textures.resident_bytes() + each, floor) << "no more than needed";
    // Oldest first (four images share each frame, in any order among them);
    // those drawn in frame 8 stay.
    std::uint64_t newest_gone = 0, oldest_kept = 100;
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const std::uint64_t drawn = i < 12 ? 1 + i / 4 : 8;
        if (images[i]->resident) {
            EXPECT_EQ(images[i]->load_state(), ReplacementState::consumed);
            oldest_kept = std::min(oldest_kept, drawn);
        } else {
            EXPECT_EQ(images[i]->load_state(), ReplacementState::idle);
            newest_gone = std::max(newest_gone, drawn);
        }
    }
    EXPECT_LE(newest_gone, oldest_kept);
    EXPECT_TRUE(images[0]->resident == nullptr);
    EXPECT_TRUE(images[15]->resident != nullptr);
    // An evicted image is asked from the pack again by its next draw.
    EXPECT_EQ(textures.descriptor(images[0], pack, 9), VK_NULL_HANDLE);
    EXPECT_EQ(images[0]->load_state(), ReplacementState::queued);

    // Over again after a clear: still no second line.
    textures.clear();
    EXPECT_EQ(textures.resident_count(), 0u);
    EXPECT_EQ(textures.resident_bytes(), 0u);
    for (const auto& r : images) {
        EXPECT_EQ(r->resident, nullptr);
        EXPECT_NE(r->load_state(), ReplacementState::consumed);
    }
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 16; ++i) {
        auto r = ready(1024, 1024);
        images.push_back(r);
        if (i % 4 == 0) frame(20 + std::uint64_t(i) / 4);
        textures.descriptor(r, pack, 20 + std::uint64_t(i) / 4);
    }
    frame(24);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Residency, FailedUploadsAndRequestsAndForgottenReadyImages) {
    start(nullptr);
    // An image whose pixels do not match its size cannot be uploaded: failed for good.
    auto broken = ready(8, 8);
    broken->pixels.resize(10);
    EXPECT_EQ(textures.descriptor(broken, pack, 1), VK_NULL_HANDLE);
    EXPECT_EQ(broken->load_state(), ReplacementState::failed);
    EXPECT_TRUE(broken->pixels.empty());
    EXPECT_EQ(textures.resident_count(), 0u);
    EXPECT_EQ(textures.descriptor(broken, pack, 2), VK_NULL_HANDLE);

    // An idle image is requested from the pack.
    auto drawn = std::make_shared<Replacement>(), forgotten = std::make_shared<Replacement>();
    EXPECT_EQ(textures.descriptor(drawn, pack, 10), VK_NULL_HANDLE);
    EXPECT_EQ(textures.descriptor(forgotten, pack, 10), VK_NULL_HANDLE);
    EXPECT_EQ(drawn->load_state(), ReplacementState::queued);
    {
        std::lock_guard lock(pack.queue_mutex);
        EXPECT_EQ(pack.queue.size(), 2u);
    }
    // Decoded (by the test) while something else used the frame's uploads.
    for (auto* r : {drawn.get(), forgotten.get()}) {
        r->width = r->height = 2048;
        r->pixels.assign(2048u * 2048 * 4, 1);
        std::lock_guard lock(pack.queue_mutex);
        pack.pending_bytes += r->pixels.size();
        r->state = ReplacementState::ready;
    }
    auto big = ready(2560, 2048, "big");
    ASSERT_NE(textures.descriptor(big, pack, 70), VK_NULL_HANDLE);
    EXPECT_EQ(textures.descriptor(drawn, pack, 70), VK_NULL_HANDLE) << "20 + 16 MiB pass the frame's limit";
    const std::uint64_t before = pack.pending();
    // 60 frames without a draw: the forgotten image's bytes go back to the loaders.
    frame(71);
    EXPECT_EQ(forgotten->load_state(), ReplacementState::idle);
    EXPECT_TRUE(forgotten->pixels.empty());
    EXPECT_EQ(pack.pending(), before - 2048u * 2048 * 4);
    EXPECT_NE(drawn->load_state(), ReplacementState::idle);
}

}  // namespace
}  // namespace zorvik::gpu
