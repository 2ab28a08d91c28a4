/*
 * Checks that DATA.BIN is read through the mods service while one is installed and serving, and
 * from the disc image otherwise. The fixture installs a service made of lambdas that log their
 * calls into fixture members, then binds a disc so that the service gets it. The tests open, seek,
 * read and stat through guest paths and compare the results with that log and with the staged copy
 * of the disc's files. Bytes numbered by offset show which source answered a read.
 */
#include "profiles/zorvik/hle/io/mods_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/profiles/zorvik/hle/io/file_io_fixture.h"

namespace zorvik::testing {
namespace {

const fs::path staged = FIXTURE_DISC_GAME_DIR;

using ModsHooksTest = FileIoTest;

TEST_F(ModsHooksTest, WithoutAModsServiceTheArchiveIsReadFromTheDisc) {
    // The 0x5A fill makes a stray write visible: a read that returns 0 must leave the buffer as it
    // was.
    std::vector<std::uint8_t> out(8, 0x5A);
    mods::attach_disc(io_state().disc.get());
    EXPECT_FALSE(mods::data_bin_on_disc());
    EXPECT_EQ(mods::data_bin_size(), 0u);
    EXPECT_FALSE(mods::serving());
    EXPECT_EQ(mods::read_data_bin(0, out), 0u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0x5A));

    const std::string archive = file_text(staged / "PSP_GAME/USRDIR/DATA.BIN");
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_FALSE(record(fd).in_archive);
    EXPECT_EQ(record(fd).size, archive.size());
    EXPECT_EQ(read_rest(fd, 4096), archive);
    EXPECT_EQ(getstat("disc0:/PSP_GAME/USRDIR/DATA.BIN"), 0u);
    EXPECT_EQ(stat_size(), archive.size());
}

// A stand-in for the mods service: the archive located on the disc, shown
// 4096 bytes larger, with its bytes numbered by offset while serving.
class ArchiveModsTest : public FileIoTest {
protected:
    void SetUp() override {
        FileIoTest::SetUp();
        mods::DiscArchiveService service;
        service.attach_disc = [this](IsoImage* disc) {
            ++attached;
            attached_disc = disc;
            if (disc != nullptr) {
                const auto entry = disc->find("PSP_GAME/USRDIR/DATA.BIN");
                // The sector is widened first, so the byte offset is computed in 64 bits.
                range = mods::DiscRange{u64{entry->sector} * 2048, entry->size};
            }
        };
        service.data_bin_on_disc = [this] { return range; };
        service.data_bin_size = [this] { return range ? range->size + 4096 : 0; };
        service.serving = [this] { return serving; };
        // Offsets count from the start of the archive and the values wrap at 256: 8 bytes read at
        // offset 100 come out as 100 to 107.
        service.read_data_bin = [this](u64 offset, std::span<std::uint8_t> out) {
            reads.push_back({offset, out.size()});
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i] = static_cast<std::uint8_t>(offset + i);
            }
            return static_cast<u64>(out.size());
        };
        service.code_loaded = [this](kestle::Runtime& rt) {
            // Called with the bytes already in guest memory.
            loaded.push_back(rt.memory().load8(buffer_address));
        };
        // Must come before bind, which is what hands the disc to the service; installed
        // afterwards, the service would have no range to report.
        mods::install_disc_archive_service(std::move(service));
        bind(FIXTURE_DISC_GAME);
    }
    void TearDown() override {
        // The lambdas capture this, so the service has to be replaced before the fixture is
        // destroyed.
        mods::install_disc_archive_service({});
        FileIoTest::TearDown();
    }

    int attached = 0;
    IsoImage* attached_disc = nullptr;
    // Empty until a disc is attached; a null disc leaves the last range in place.
    std::optional<mods::DiscRange> range;
    bool serving = true;
    std::vector<std::pair<u64, u64>> reads;
    std::vector<std::uint8_t> loaded;
};

TEST_F(ArchiveModsTest, TheDiscIsAttachedOncePerRun) {
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(attached_disc, io_state().disc.get());
    // Binding no disc still reaches the service, with a null pointer in place of the old image.
    bind("");
    EXPECT_EQ(attached, 2);
    EXPECT_EQ(attached_disc, nullptr);
}

TEST_F(ArchiveModsTest, ArchiveReadsAndItsSizeComeFromTheModsService) {
    ASSERT_TRUE(range);
    const std::string archive = file_text(staged / "PSP_GAME/USRDIR/DATA.BIN");
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_TRUE(record(fd).in_archive);
    EXPECT_EQ(record(fd).archive_offset, 0u);
    EXPECT_EQ(record(fd).size, archive.size() + 4096);

    EXPECT_EQ(lseek(fd, 100, 0), 100u);
    EXPECT_EQ(read(fd, 8), 8u);
    EXPECT_EQ(runtime.memory().load8(buffer_address), 100);
    EXPECT_EQ(loaded, std::vector<std::uint8_t>{100}) << "each archive read into guest memory";
    EXPECT_EQ(runtime.memory().load8(buffer_address + 7), 107);
    // The enlarged tail is readable, clipped to the size the game sees.
    EXPECT_EQ(lseek(fd, -10, 2), archive.size() + 4086);
    // The position is size + 4096 - 10 = size + 4086, so only 10 of the 100 bytes asked for
    // remain, and the service is asked for just those 10.
    EXPECT_EQ(read(fd, 100), 10u);
    EXPECT_EQ(reads.back(), (std::pair<u64, u64>{archive.size() + 4086, 10}));

    // The descriptor stays open across this change: the source is chosen at each read, not fixed
    // by open.
    serving = false;
    EXPECT_EQ(lseek(fd, 0, 0), 0u);
    EXPECT_EQ(read(fd, 16), 16u);
    EXPECT_EQ(guest_bytes(buffer_address, 16), archive.substr(0, 16)) << "not serving: the disc's bytes";
    std::uint8_t byte = 0;
    serving = true;
    // This read goes to host memory at an explicit offset, yet takes the same route: offset 5
    // yields the byte 5.
    EXPECT_EQ(read_open_file(fd, 5, &byte, 1), 1u);
    EXPECT_EQ(byte, 5);

    EXPECT_EQ(getstat("disc0:/PSP_GAME/USRDIR/DATA.BIN"), 0u);
    EXPECT_EQ(stat_size(), archive.size() + 4096);
    EXPECT_EQ(getstat("disc0:/PSP_GAME/SYSDIR/EBOOT.BIN"), 0u);
    // A file this small shows that the extra 4096 bytes are not added outside the archive.
    EXPECT_LT(stat_size(), 4096u);
}

TEST_F(ArchiveModsTest, ARawRangeInsideTheArchiveIsServedAtItsOffset) {
    ASSERT_TRUE(range);
    // The second sector of the archive. The sector number counts from the start of the disc, while
    // the offset expected below counts from the start of the archive: 1 * 2048.
    const u64 sector = range->offset / 2048 + 1;
    const u32 fd = open("disc0:/sce_lbn" + std::to_string(sector) + "_size0x800");
    EXPECT_TRUE(record(fd).in_archive);
    EXPECT_EQ(record(fd).archive_offset, 2048u);
    EXPECT_EQ(record(fd).size, 0x800u) << "only the whole archive takes the size mods give";
    EXPECT_EQ(read(fd, 4), 4u);
    EXPECT_EQ(reads.back(), (std::pair<u64, u64>{2048, 4}));

    const u32 outside_archive = open("disc0:/PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_FALSE(record(outside_archive).in_archive);
    const std::size_t loads = loaded.size();
    EXPECT_EQ(read(outside_archive, 4), 4u);
    EXPECT_EQ(loaded.size(), loads) << "reads outside the archive load no patched image";
    const u32 whole_disc = open("disc0:");
    EXPECT_FALSE(record(whole_disc).in_archive) << "the bare device is never the archive";
}

}  // namespace
}  // namespace zorvik::testing
