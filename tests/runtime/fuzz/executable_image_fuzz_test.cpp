// Damaged copies of real executables must end in an image or a kestle::Error:
// never a crash, an out-of-range read or undefined behaviour (this test is
// built with AddressSanitizer and UBSan). The mutations are seeded, so a
// failure repeats.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/guest_memory.h"

namespace kestle {
namespace {

constexpr u32 kBase = 0x08804000;

std::vector<u8> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcomes {
    int parsed = 0;
    int loaded = 0;
    int imports_scanned = 0;
    int errors = 0;
};

template <typename Action>
void guarded(Outcomes& outcomes, Action action) {
    try {
        action();
    } catch (const Error&) {
        ++outcomes.errors;
    }
}

// Runs everything the program does with an executable, each step on its own
// so that a failure in one does not hide the others.
void exercise(const std::vector<u8>& bytes, GuestMemory& memory, Outcomes& outcomes) {
    guarded(outcomes, [&] {
        const Elf32Image image = Elf32Image::from_bytes(bytes, "fuzz.elf");
        ++outcomes.parsed;
        guarded(outcomes, [&] { image.required_ram_size(kBase); });
        guarded(outcomes, [&] { image.relocation_sites(kBase); });
        guarded(outcomes, [&] { image.read_word_at_vaddr(image.entry()); });
        guarded(outcomes, [&] { image.segment_runtime_address(1, kBase); });
        guarded(outcomes, [&] {
            image.load_and_relocate(memory, kBase);
            ++outcomes.loaded;
        });
        guarded(outcomes, [&] {
            const std::optional<PspModuleInfo> info = image.find_module_info(memory, kBase);
            if (!info) return;
            image.scan_imports(memory, *info);
            ++outcomes.imports_scanned;
        });
    });
}

// Values that break size and offset arithmetic when trusted.
u32 interesting(std::mt19937& random, std::size_t size) {
    const u32 values[] = {0,          1,          4,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                          0xFFFFFFF8, 0x08804000, 0x0A000000, 0x1FFFFFFF, static_cast<u32>(size),
                          static_cast<u32>(size - 1)};
    return values[random() % std::size(values)];
}

std::vector<u8> mutate(const std::vector<u8>& seed, std::mt19937& random) {
    std::vector<u8> bytes = seed;
    const int mode = static_cast<int>(random() % 3);
    if (mode == 0) {
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= static_cast<u8>(1u << (random() % 8));
    } else {
        // A whole aligned field, most often in the headers where the sizes
        // and offsets live.
        const std::size_t span = mode == 1 ? std::min<std::size_t>(bytes.size(), 0x200) : bytes.size();
        const std::size_t at = (random() % (span / 4)) * 4;
        const u32 value = random() % 2 ? interesting(random, bytes.size()) : static_cast<u32>(random());
        for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<u8>(value >> (8 * i));
    }
    if (random() % 8 == 0) bytes.resize(random() % (bytes.size() + 1));
    return bytes;
}

void every_truncation_fails_cleanly(const char* path) {
    const std::vector<u8> seed = read_file(path);
    ASSERT_GT(seed.size(), 52u);
    GuestMemory memory(0x2000000);
    Outcomes outcomes;
    for (std::size_t size = 0; size <= seed.size(); ++size) {
        exercise(std::vector<u8>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(size)), memory, outcomes);
    }
    // The whole file is among the prefixes and must still load.
    EXPECT_GE(outcomes.loaded, 1);
}

void mutated_copies_fail_cleanly(const char* path, int least_import_scans) {
    const std::vector<u8> seed = read_file(path);
    ASSERT_GT(seed.size(), 52u);
    GuestMemory memory(0x2000000);
    std::mt19937 random(20240601);
    Outcomes outcomes;
    for (int i = 0; i < 60000; ++i) exercise(mutate(seed, random), memory, outcomes);
    std::printf("[fuzz] %s: %d parsed, %d loaded, %d import scans, %d errors\n", path, outcomes.parsed,
                outcomes.loaded, outcomes.imports_scanned, outcomes.errors);
    // Most single mutations leave a loadable image: the loader was reached.
    EXPECT_GT(outcomes.loaded, 1000);
    EXPECT_GE(outcomes.imports_scanned, least_import_scans);
}

TEST(ExecutableImageFuzzTest, RelocatableModuleTruncations) { every_truncation_fails_cleanly(FIXTURE_PRX_MODULE); }
TEST(ExecutableImageFuzzTest, RelocatableModuleMutations) { mutated_copies_fail_cleanly(FIXTURE_PRX_MODULE, 1000); }
TEST(ExecutableImageFuzzTest, FixedAddressTruncations) { every_truncation_fails_cleanly(FIXTURE_SMOKE_ELF); }
TEST(ExecutableImageFuzzTest, FixedAddressMutations) { mutated_copies_fail_cleanly(FIXTURE_SMOKE_ELF, 0); }

}  // namespace
}  // namespace kestle
