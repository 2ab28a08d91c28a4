// The texture-pack switch and its status texts, on a renderer without a
// device: what an apply drops and what the texture-pack page reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/gpu/renderer_impl.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// An ini that names two images the tests never create; the pack still opens and counts 2 textures.
constexpr const char* two_textures =
    "[options]\nhash = xxh64\n[hashes]\n0881234000000909cafef00d = a.png\n0000000000000506deadbeef = b.png\n";

// Works on the renderer's internals directly, so no device is needed. The public switches only
// record what is wanted; the pack is opened or closed in apply_texture_pack, which the tests call
// where a frame start would.
class TexturePackSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // A value left in the environment would choose another folder than the one the tests fill.
        unsetenv("ZORVIK_TEXTURE_PACK");
        impl().data_folder = data.path();
        impl().settings_record = &record;
        // As initialisation leaves a renderer whose pack setting is off.
        impl().texture_pack_applied = false;
    }
    VulkanRenderer::Impl& impl() { return renderer.impl(); }
    fs::path default_pack() const { return data / "textures" / "TQRZ04172"; }
    // Returns what the apply printed. An empty string means that no pack was opened and none was
    // reported missing.
    std::string apply() {
        ::testing::internal::CaptureStdout();
        impl().apply_texture_pack();
        return ::testing::internal::GetCapturedStdout();
    }

    // Order matters: members are destroyed in reverse, so the renderer goes first, while the
    // folder and the settings record it points to still exist.
    TempFolder data{"texture-pack-switch"};
    settings::Settings record;
    VulkanRenderer renderer;
};

// One state of the disk and settings with the texts it leads to. The make function runs before the
// switch is turned on, so the first apply already finds its files and settings.
struct StatusCase {
    const char* name;
    std::function<void(const fs::path& pack, settings::Settings&, const fs::path& data)> make;
    std::string status;  // after the apply; a trailing '*' matches any rest
    std::string log;     // start of the one "[texpack] " line
};

// The parameter is added in a class of its own, so that the plain fixture stays usable with
// TEST_F.
class TexturePackStatus : public TexturePackSwitch, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(TexturePackStatus, AnApplySaysWhatBecameOfThePack) {
    GetParam().make(default_pack(), record, data.path());
    renderer.set_texture_pack(true);
    // The switch alone changes the status text; nothing has been read from disk yet.
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    const std::string out = apply();
    std::string want = GetParam().status;
    // The star stands for a path inside the temporary folder, which the table can't know; it is
    // taken off and only the beginning is compared.
    if (!want.empty() && want.back() == '*') {
        want.pop_back();
        EXPECT_THAT(renderer.texture_pack_status(), ::testing::StartsWith(want));
    } else {
        EXPECT_EQ(renderer.texture_pack_status(), want);
    }
    EXPECT_THAT(out, ::testing::StartsWith("[texpack] " + GetParam().log));
    // Exactly one newline, so an apply reports its outcome once and adds no second line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// NotInstalled and FolderMissing print the same log line and differ only in the status, which
// depends on whether the settings name a folder. NotLoaded needs the folder to exist but be empty.
INSTANTIATE_TEST_SUITE_P(
    Folders, TexturePackStatus,
    ::testing::Values(
        StatusCase{"Loaded", [](const fs::path& pack, settings::Settings&,
                                const fs::path&) { write_test_file(pack / "textures.ini", two_textures); },
                   "2 textures, 0 on the GPU (0 MB)", "2 textures from "},
        StatusCase{"NotInstalled", [](const fs::path&, settings::Settings&, const fs::path&) {}, "Not installed",
                   "no texture pack folder at "},
        StatusCase{"FolderMissing",
                   [](const fs::path&, settings::Settings& s, const fs::path& data) {
                       s.texture_pack_folder = (data / "elsewhere").string();
                   },
                   "Folder missing: *", "no texture pack folder at "},
        StatusCase{"NotLoaded", [](const fs::path& pack, settings::Settings&,
                                   const fs::path&) { fs::create_directories(pack); },
                   "Not loaded: no textures.ini and no hash-named images in *", "no textures.ini and no hash-named "}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The table above checks only the beginning of this status; here the whole path must be the chosen
// one.
TEST_F(TexturePackSwitch, FolderMissingNamesTheChosenFolder) {
    record.texture_pack_folder = (data / "elsewhere").string();
    renderer.set_texture_pack(true);
    apply();
    EXPECT_EQ(renderer.texture_pack_status(), "Folder missing: " + (data / "elsewhere").string());
}

// A hold takes effect in two steps. The status says "Updating" at once, but the pack stays open
// until the next apply, and only then does texture_pack_held turn true. Code that wants to replace
// the pack's files has to wait for that, not for the status. A release clears the held state at
// once and opens the pack again at the next apply.
TEST_F(TexturePackSwitch, HoldingShowsUpdatingAndReleasingReappliesAtTheNextApply) {
    write_test_file(default_pack() / "textures.ini", two_textures);
    renderer.set_texture_pack(true);
    apply();
    ASSERT_TRUE(impl().texture_pack);
    renderer.hold_texture_pack(true);
    EXPECT_EQ(renderer.texture_pack_status(), "Updating");
    EXPECT_FALSE(renderer.texture_pack_held());  // the pack is still open
    EXPECT_EQ(apply(), "");
    EXPECT_FALSE(impl().texture_pack);
    EXPECT_TRUE(renderer.texture_pack_held());
    EXPECT_EQ(renderer.texture_pack_status(), "Updating");
    EXPECT_EQ(impl().texture_pack_status, "Updating");
    renderer.hold_texture_pack(false);
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    EXPECT_FALSE(renderer.texture_pack_held());
    EXPECT_THAT(apply(), ::testing::StartsWith("[texpack] 2 textures from "));
    EXPECT_EQ(renderer.texture_pack_status(), "2 textures, 0 on the GPU (0 MB)");
}

TEST_F(TexturePackSwitch, OffAndOnBeforeTheNextApplyChangesNothingUnlessAReloadWasAsked) {
    write_test_file(default_pack() / "textures.ini", two_textures);
    renderer.set_texture_pack(true);
    apply();
    // A stand-alone entry that shows whether an apply drops the textures. Its serial 5 differs
    // from the counter 9, so the eviction mark checked later can only have come from the counter.
    impl().textures[7] = Texture{};
    impl().textures[7].serial = 5;
    impl().texture_counter = 9;
    renderer.set_texture_pack(false);
    EXPECT_EQ(renderer.texture_pack_status(), "Off");
    renderer.set_texture_pack(true);
    // Off and on again ends at the state already applied, so the apply compares states and does
    // not count switches: the pack stays open and the texture survives.
    EXPECT_EQ(apply(), "");
    EXPECT_EQ(impl().textures.size(), 1u);
    // Read after the apply that changed nothing, so the later check proves that the reload alone
    // adds exactly one.
    const std::uint64_t generation = impl().texture_generation;

    // A reload with the same switches still drops every texture and reopens the pack.
    impl().frame_slots[1].retired.push_back(Texture{});
    // The copies, their sizes and the byte total describe the same thing and must be cleared
    // together; a total left at 4096 would count memory that no copy holds.
    impl().ui_copies[3] = Texture{};
    impl().ui_copy_sizes[3] = 4096;
    impl().ui_copy_bytes = 4096;
    renderer.reload_texture_pack();
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    EXPECT_THAT(apply(), ::testing::StartsWith("[texpack] 2 textures from "));
    EXPECT_TRUE(impl().textures.empty());
    EXPECT_TRUE(impl().frame_slots[1].retired.empty());
    EXPECT_TRUE(impl().ui_copies.empty());
    EXPECT_TRUE(impl().ui_copy_sizes.empty());
    EXPECT_EQ(impl().ui_copy_bytes, 0u);
    EXPECT_EQ(impl().eviction_mark, 9u);
    EXPECT_EQ(impl().texture_generation, generation + 1);
    // The request must be used up by the apply, or every later one would drop the textures and
    // open the pack again.
    EXPECT_FALSE(impl().texture_pack_reload);

    // Turning off closes the pack without printing, and the status stays "Off" after the apply.
    renderer.set_texture_pack(false);
    EXPECT_EQ(apply(), "");
    EXPECT_EQ(renderer.texture_pack_status(), "Off");
    EXPECT_FALSE(impl().texture_pack);
}

}  // namespace
}  // namespace zorvik::gpu
