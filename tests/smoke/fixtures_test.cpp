// The fixture toolchain: guest programs and a disc image exist after a build
// and have the shape the loader and the disc reader expect.
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLoadBase = 0x08804000;
constexpr std::size_t kSector = 2048;

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes out with memcpy, so the offset needs no alignment. A read that would run past
// the end yields a zeroed T instead of failing; a zeroed program or section header has type 0,
// which matches neither PT_LOAD nor SHT_REL, so the loops below simply pass over it.
template <typename T>
T read_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Folds in bytes from the highest address down: 78 56 34 12 in the file becomes 0x12345678 on any
// host. Unlike read_at, a read past the end throws std::out_of_range, which gtest reports as a
// failed test.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(offset + i);
  return v;
}

struct GuestProgram {
  const char* name;
  const char* path;
};

// gtest finds this overload by argument-dependent lookup and prints the path for a parameter;
// without it the struct would show up as raw bytes.
void PrintTo(const GuestProgram& program, std::ostream* out) { *out << program.path; }

class SmokeGuestProgram : public ::testing::TestWithParam<GuestProgram> {};

TEST_P(SmokeGuestProgram, IsALittleEndianMipsExecutableAtTheLoadBase) {
  const GuestProgram& program = GetParam();
  const std::vector<std::uint8_t> elf = read_file(program.path);
  // A file that cannot be opened reads as an empty vector, so this one size check covers both
  // missing and short files. It has to be fatal, because the lines below index into the header.
  ASSERT_GE(elf.size(), sizeof(Elf32_Ehdr)) << "fixture toolchain: " << program.path
                                            << " is missing or truncated";
  ASSERT_EQ(std::memcmp(elf.data(), ELFMAG, SELFMAG), 0) << "not an ELF file";
  EXPECT_EQ(elf[EI_CLASS], ELFCLASS32);
  EXPECT_EQ(elf[EI_DATA], ELFDATA2LSB);

  const auto header = read_at<Elf32_Ehdr>(elf, 0);
  EXPECT_EQ(header.e_type, ET_EXEC);
  EXPECT_EQ(header.e_machine, EM_MIPS);
  EXPECT_EQ(header.e_entry, kLoadBase);

  // The entry must lie in loaded, executable file data.
  bool entry_loaded = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = read_at<Elf32_Phdr>(elf, header.e_phoff + std::size_t{i} * header.e_phentsize);
    // The upper bound uses p_filesz, not p_memsz, so an entry in the zero-filled tail does not
    // count. With p_vaddr 0x08804000 and p_filesz 0x100, the last address accepted is 0x088040FF.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && header.e_entry >= ph.p_vaddr &&
        header.e_entry < ph.p_vaddr + ph.p_filesz) {
      entry_loaded = true;
    }
  }
  EXPECT_TRUE(entry_loaded) << "no executable PT_LOAD segment holds the entry point";

  // Relocations stay in the file so that a loader can move the program.
  bool has_relocations = false;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    // Steps by the entry size the file declares, as the program header loop does, rather than by
    // sizeof.
    const auto sh = read_at<Elf32_Shdr>(elf, header.e_shoff + std::size_t{i} * header.e_shentsize);
    if (sh.sh_type == SHT_REL && sh.sh_size > 0) has_relocations = true;
  }
  EXPECT_TRUE(has_relocations) << "the program kept no relocation section";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SmokeGuestProgram,
                         ::testing::Values(GuestProgram{"assembly", FIXTURE_GUEST_SMOKE},
                                           GuestProgram{"c", FIXTURE_GUEST_SMOKE_C}),
                         [](const auto& info) { return std::string(info.param.name); });

// Identifiers in an ISO 9660 directory, without the ";1" version of files.
std::vector<std::string> root_names(const std::vector<std::uint8_t>& iso, std::size_t pvd) {
  // The root directory's own record is embedded in the descriptor at byte 156. Its extent, at +2,
  // is a sector number and its size, at +10, is in bytes; both are stored little-endian first,
  // which is the half le32 reads. Extent 20 gives byte offset 40960.
  const std::size_t record = pvd + 156;
  const std::size_t extent = std::size_t{le32(iso, record + 2)} * kSector;
  const std::size_t size = le32(iso, record + 10);
  std::vector<std::string> names;
  for (std::size_t at = extent; at < extent + size && at < iso.size();) {
    const std::uint8_t length = iso[at];
    if (length == 0) {  // records never straddle a sector: skip to the next one
      // For example, 41000 lies in sector 20, so the walk resumes at 21 * 2048 = 43008.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    const std::uint8_t name_length = iso.at(at + 32);
    std::string name(reinterpret_cast<const char*>(&iso.at(at + 33)), name_length);
    // "UMD_DATA.BIN;1" shrinks from 14 to 12 characters, while a directory name such as PSP_GAME
    // has no suffix and stays whole.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
    names.push_back(name);
    at += length;
  }
  return names;
}

TEST(SmokeDiscImage, HasPrimaryVolumeDescriptorAndCommittedFiles) {
  const std::vector<std::uint8_t> iso = read_file(FIXTURE_DISC_SMOKE);
  const std::size_t pvd = 16 * kSector;
  ASSERT_GE(iso.size(), pvd + kSector) << "fixture toolchain: " << FIXTURE_DISC_SMOKE
                                       << " is missing or truncated";
  EXPECT_EQ(iso.size() % kSector, 0u) << "image is not whole 2048-byte sectors";
  EXPECT_EQ(iso[pvd], 1) << "sector 16 is not a primary volume descriptor";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&iso[pvd + 1]), 5), "CD001");
  // The volume identifier is 32 bytes, padded with spaces.
  std::string volume(reinterpret_cast<const char*>(&iso[pvd + 40]), 32);
  // If the field is all spaces, find_last_not_of returns npos, npos + 1 wraps to 0 and the whole
  // string is erased.
  volume.erase(volume.find_last_not_of(' ') + 1);
  EXPECT_EQ(volume, "VOSK_SMOKE");
  // The field holds a 16-bit value twice, little-endian then big-endian. For 2048 the bytes are 00
  // 08 08 00, le32 gives 0x00080800, and the mask keeps 0x0800.
  EXPECT_EQ(le32(iso, pvd + 128) & 0xFFFF, kSector) << "logical block size";

  const std::vector<std::string> names = root_names(iso, pvd);
  for (const char* wanted : {"UMD_DATA.BIN", "PSP_GAME"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end())
        << wanted << " is not in the image's root directory";
  }
}

}  // namespace
