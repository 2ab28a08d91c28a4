// Damaged copies of a real disc image must open into an index or end in a
// kestle::Error: never a crash, an out-of-range read, or an allocation that
// the image's own size does not pay for. Also built with AddressSanitizer and
// UBSan (fuzz/). The mutations are seeded, so a failure repeats. It counts
// every allocation of its process, so it runs in an executable of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <unistd.h>

#include "iso_test_image.h"
#include "platform/iso_image.h"
#include "runtime/error.h"
#include "tests/support/temp_folder.h"

namespace {

// Every allocation of the process passes here; only those made while a probe
// is active are counted.
std::atomic<bool> probing{false};
std::atomic<std::size_t> largest_allocation{0};
std::atomic<std::size_t> allocated_bytes{0};

}  // namespace

void* operator new(std::size_t size) {
    if (probing.load(std::memory_order_relaxed)) {
        std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
        while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
        }
        allocated_bytes.fetch_add(size, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

#include "tests/support/malloc_new_forms.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace iso_test;

// Small fixed costs (the stream's buffer, index nodes) are allowed on top of
// what the image's size pays for.
constexpr std::size_t kAllowance = 64 * 1024;
// The index may cost a few times the directory bytes it was built from (map
// nodes and keys), never more: folders are read once and fit in the image.
constexpr std::size_t kIndexCost = 4;

struct AllocationProbe {
    AllocationProbe() {
        largest_allocation = 0;
        allocated_bytes = 0;
        probing = true;
    }
    ~AllocationProbe() { probing = false; }
};

class IsoImageFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path();
    }
    void TearDown() override { fs::remove_all(folder); }
    vosk::testing::TempFolder temp;
    fs::path folder;
};

struct Outcomes {
    int opened = 0;
    int refused = 0;
    int entries = 0;
};

// Uses an opened image the way its callers do: every listed name is found,
// and reads at each file's extent deliver exactly what the image holds.
void exercise(IsoImage& image, Outcomes& outcomes) {
    std::deque<std::string> folders{""};
    Bytes span(4096);
    int budget = 2000;
    while (!folders.empty() && budget > 0) {
        const std::string folder = folders.front();
        folders.pop_front();
        for (const std::string& name : image.list(folder)) {
            if (--budget <= 0) break;
            const std::string path = folder.empty() ? name : folder + "/" + name;
            const std::optional<IsoImage::Entry> entry = image.find(path);
            ASSERT_TRUE(entry) << path;
            ++outcomes.entries;
            if (entry->directory) {
                folders.push_back(path);
                continue;
            }
            const std::uint64_t offset = std::uint64_t{entry->sector} * kSector;
            const std::uint64_t want = std::min<std::uint64_t>(entry->size, span.size());
            const std::uint64_t expected =
                offset >= image.size_bytes() ? 0 : std::min(want, image.size_bytes() - offset);
            ASSERT_EQ(image.read(offset, std::span(span.data(), want)), expected) << path;
        }
    }
}

// Values that break size and offset arithmetic when trusted.
std::uint32_t interesting(std::mt19937& random, std::size_t image_size, const std::vector<std::uint32_t>& folders) {
    const std::uint32_t sectors = static_cast<std::uint32_t>(image_size / kSector);
    const std::uint32_t values[] = {0, 1, 16, 0x800, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFF800, 0x00200010,
                                    sectors, sectors - 1, static_cast<std::uint32_t>(image_size),
                                    folders[random() % folders.size()]};
    return values[random() % std::size(values)];
}

TEST_F(IsoImageFuzzTest, DamagedDescriptorAndFoldersNeverCrash) {
    const Bytes pristine = read_file(FIXTURE_DISC_GAME);

    // The bytes worth damaging: the volume descriptor and every folder's
    // extent, and the records in them.
    std::vector<std::pair<std::size_t, std::size_t>> regions{{kDescriptor, kSector}};
    std::vector<std::size_t> records{kDescriptor + 156};
    std::vector<std::uint32_t> folder_sectors;
    {
        IsoImage image(FIXTURE_DISC_GAME);
        std::deque<std::string> folders{""};
        while (!folders.empty()) {
            const std::string folder = folders.front();
            folders.pop_front();
            const IsoImage::Entry entry = *image.find(folder);
            regions.emplace_back(std::size_t{entry.sector} * kSector, entry.size);
            folder_sectors.push_back(entry.sector);
            for (const std::size_t at : record_offsets(pristine, entry.sector, entry.size)) records.push_back(at);
            for (const std::string& name : image.list(folder)) {
                const std::string path = folder.empty() ? name : folder + "/" + name;
                if (image.find(path)->directory) folders.push_back(path);
            }
        }
    }
    ASSERT_GE(regions.size(), 8u);
    std::size_t metadata_end = 0;
    for (const auto& [begin, size] : regions) metadata_end = std::max(metadata_end, begin + size);
    ASSERT_LT(metadata_end, pristine.size());

    const fs::path whole = folder / "damaged.iso";
    const fs::path cut = folder / "cut.iso";
    write_file(whole, pristine);
    std::fstream file(whole, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());

    std::mt19937 random(0x150D15C);
    Outcomes outcomes;
    for (int round = 0; round < 4000; ++round) {
        Bytes head(pristine.begin(), pristine.begin() + static_cast<std::ptrdiff_t>(metadata_end));
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            switch (random() % 3) {
                case 0: {  // flip a bit anywhere in the metadata
                    const auto& [begin, size] = regions[random() % regions.size()];
                    head[begin + random() % size] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    break;
                }
                case 1: {  // an extent or a size that lies
                    const std::size_t at = records[random() % records.size()] + (random() % 2 ? 2 : 10);
                    put_both32(head, at, interesting(random, pristine.size(), folder_sectors));
                    break;
                }
                default: {  // a record length, flag or name length byte
                    const std::size_t fields[] = {0, 25, 32};
                    head[records[random() % records.size()] + fields[random() % 3]] =
                        static_cast<std::uint8_t>(random());
                    break;
                }
            }
        }
        fs::path target = whole;
        if (random() % 5 == 0) {
            const std::size_t length = random() % (metadata_end + kSector);
            head.resize(std::min(length, head.size()));
            if (length > head.size()) {
                head.insert(head.end(), pristine.begin() + static_cast<std::ptrdiff_t>(head.size()),
                            pristine.begin() + static_cast<std::ptrdiff_t>(length));
            }
            fs::remove(cut);  // a fresh file, not a truncation the file system would flush
            write_file(cut, head);
            target = cut;
        } else {
            file.seekp(0);
            file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
            file.flush();
        }

        const std::size_t size = fs::file_size(target);
        std::optional<IsoImage> image;
        {
            AllocationProbe probe;
            try {
                image.emplace(target);
            } catch (const kestle::Error&) {
                ++outcomes.refused;
            }
        }
        ASSERT_LE(largest_allocation.load(), std::max(size, kAllowance)) << "round " << round;
        ASSERT_LE(allocated_bytes.load(), kIndexCost * size + kAllowance) << "round " << round;
        if (!image) continue;
        ++outcomes.opened;
        exercise(*image, outcomes);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(outcomes.opened, 1000);
    EXPECT_GT(outcomes.refused, 100);
    EXPECT_GT(outcomes.entries, 10000);
}

TEST_F(IsoImageFuzzTest, LyingSizesCostNoMoreThanTheImage) {
    const Bytes pristine = read_file(FIXTURE_DISC_GAME);
    const IsoImage reference(FIXTURE_DISC_GAME);
    const IsoImage::Entry psp_game = *reference.find("PSP_GAME");
    const std::size_t sysdir = *find_record(pristine, psp_game.sector, psp_game.size, "SYSDIR");

    Bytes root_huge = pristine;
    put_both32(root_huge, kRootSize, 0xFFFFFFFF);
    Bytes sysdir_huge = pristine;
    put_both32(sysdir_huge, sysdir + 10, 0xFFFFF800);
    Bytes root_whole = pristine;  // the root's extent runs to the image's very end
    put_both32(root_whole, kRootSize, std::uint32_t(pristine.size() - get_u32(pristine, kRootExtent) * kSector));

    // Folders that overlap: each sector's folder holds one record naming a
    // folder that starts a sector later and runs to the end of the image.
    // Scanned each in full they would read the image many times over.
    constexpr std::uint32_t first = 20, sectors = 64;
    Builder nested(sectors);
    for (std::uint32_t s = first; s + 1 < sectors; ++s) {
        nested.folder(s, {{"X", s + 1, (sectors - s - 1) * std::uint32_t(kSector), true}});
    }
    nested.root(first, (sectors - first) * std::uint32_t(kSector));

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"root size", root_huge}, {"folder size", sysdir_huge},
                 {"root to the end", root_whole}, {"overlapping folders", nested.bytes}};
    for (const auto& c : cases) {
        const fs::path path = folder / "sizes.iso";
        write_file(path, c.bytes);
        {
            AllocationProbe probe;
            IsoImage image(path);
            EXPECT_TRUE(image.find("")->directory) << c.name;
        }
        EXPECT_LE(largest_allocation.load(), c.bytes.size()) << c.name;
        EXPECT_LE(allocated_bytes.load(), kIndexCost * c.bytes.size() + kAllowance) << c.name;
    }
}

}  // namespace
}  // namespace zorvik
