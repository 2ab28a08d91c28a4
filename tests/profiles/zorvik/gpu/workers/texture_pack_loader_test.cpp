// The pack's loader threads against the emulation thread's calls: the cap on
// decoded bytes holds the loaders back, `consumed` and `release` wake them,
// and the destructor returns while they wait. Built alone (with the pack's
// sources) so that a ThreadSanitizer build needs nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "tests/profiles/zorvik/gpu/texture_packs/replacement_fixtures.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

using vosk::testing::make_png;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Waits for something another thread does; a generous bound only turns a
// hang into a failure.
template <class Pred>
bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct LoaderPack {
    TempFolder temp;
    std::unique_ptr<TexturePack> pack;
    std::vector<std::shared_ptr<Replacement>> images;

    explicit LoaderPack(unsigned loaders) {
        write_test_file(temp.path() / "textures.ini", "[options]\nversion = 1\nhash = xxh64\n\n[hashes]\n"
                                                      "0000000000000001000000aa = 0.png\n");
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::to_string(i) + ".png";
            write_test_file(temp.path() / name, make_png(64, 64, 0xFF000000u + u32(i)));  // 16 KiB decoded
            auto r = std::make_shared<Replacement>();
            r->name = name;
            r->path = temp.path() / name;
            images.push_back(r);
        }
        std::string error;
        pack = TexturePack::open(temp.path(), "TQRZ04172", error, loaders);
        EXPECT_TRUE(pack) << error;
        std::lock_guard lock(pack->queue_mutex);
        // Decoding one takes about twice its 16 KiB for a while: two decoded
        // images and the decoding of one more than that do not fit.
        pack->pending_limit = 56 * 1024;  // two images fit, a third waits
    }
    bool stalled() {
        std::lock_guard lock(pack->queue_mutex);
        return pack->stall_reported;
    }
    int count(ReplacementState s) const {
        int n = 0;
        for (const auto& r : images) n += r->load_state() == s;
        return n;
    }
};

TEST(TexturePackLoaders, AtTheCapLoadersWaitUntilPixelsAreConsumed) {
    for (unsigned loaders : {1u, 2u}) {
        SCOPED_TRACE(loaders);
        LoaderPack f(loaders);
        ASSERT_TRUE(f.pack);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) f.pack->request(*f.images[i]);
        ASSERT_TRUE(eventually([&] { return f.count(ReplacementState::ready) == 2 && f.stalled(); }));
        EXPECT_EQ(f.pack->pending(), 2u * 16384) << "the cap is never passed";
        EXPECT_EQ(f.count(ReplacementState::queued), 1);

        // Taking one image's pixels lets the third in.
        std::shared_ptr<Replacement> taken;
        for (const auto& r : f.images) {
            if (r->load_state() == ReplacementState::ready) taken = r;
        }
        f.pack->consumed(*taken);
        ASSERT_TRUE(eventually([&] { return f.count(ReplacementState::ready) == 2 &&
                                            f.count(ReplacementState::consumed) == 1; }));
        EXPECT_EQ(f.pack->pending(), 2u * 16384);

        // A ready image nobody draws gives its bytes back the same way.
        f.pack->request(*f.images[3]);
        for (const auto& r : f.images) {
            if (r->load_state() == ReplacementState::ready) {
                f.pack->release(*r);
                break;
            }
        }
        ASSERT_TRUE(eventually([&] { return f.images[3]->load_state() == ReplacementState::ready; }));
        EXPECT_EQ(f.count(ReplacementState::idle), 3);  // two never asked for, one released
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "[texpack] the loaders wait: 0 MB of decoded images are not on the GPU yet\n")
            << "the stall is reported once";
    }
}

TEST(TexturePackLoaders, DestroyingThePackWhileLoadersWaitReturnsPromptly) {
    LoaderPack f(2);
    ASSERT_TRUE(f.pack);
    for (int i = 0; i < 5; ++i) f.pack->request(*f.images[i]);
    ASSERT_TRUE(eventually([&] { return f.count(ReplacementState::ready) == 2 && f.stalled(); }));
    auto done = std::async(std::launch::async, [&] { f.pack.reset(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    done.wait();
    // Records outlive the pack; none is left half-decoded.
    for (const auto& r : f.images) EXPECT_NE(r->load_state(), ReplacementState::failed);
}

}  // namespace
}  // namespace zorvik::gpu
