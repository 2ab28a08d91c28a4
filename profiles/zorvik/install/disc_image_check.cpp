#include "profiles/zorvik/install/disc_image_check.h"

#include <array>
#include <fstream>
#include <memory>
#include <span>

#include "platform/text_helpers.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/install/supported_release.h"
#include "runtime/sha256.h"

namespace zorvik::install {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t sector_size = 2048;
// A disc's PARAM.SFO is a few hundred bytes and the game's executable a few
// MiB; anything far beyond that is not the supported disc, and refusing it
// keeps a damaged directory from asking for gigabytes of memory.
constexpr std::uint32_t param_sfo_limit = 1u << 20;
constexpr std::uint32_t executable_limit = 64u << 20;
constexpr std::uint16_t utf8_string_format = 0x0204;

std::string release_text() { return std::string(game_title) + " (" + std::string(supported_disc_label) + ")"; }

std::uint16_t read_u16(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Bytes from `start` up to the first zero among the next `length` bytes.
std::string text_at(const std::vector<std::uint8_t>& bytes, std::uint64_t start, std::uint64_t length) {
    std::string text;
    for (std::uint64_t i = start; i < start + length && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
    return text;
}

bool is_file_entry(const std::optional<zorvik::IsoImage::Entry>& entry) { return entry && !entry->directory; }

bool has_elf_magic(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// An encrypted executable: the loader cannot run it whatever its digest.
bool is_encrypted_executable(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == '~' && bytes[1] == 'P' && bytes[2] == 'S' && bytes[3] == 'P';
}

// A folder record whose extent does not lie in the file: the reader leaves
// such a folder empty, which must not read as a disc without the folder.
bool extent_outside(const zorvik::IsoImage& iso, const zorvik::IsoImage::Entry& entry) {
    const std::uint64_t start = static_cast<std::uint64_t>(entry.sector) * sector_size;
    return start > iso.size_bytes() || entry.size > iso.size_bytes() - start;
}

// What the first four bytes say, before the file is handed to the ISO reader.
void check_leading_bytes(const fs::path& image, const std::string& name) {
    std::array<char, 4> magic{};
    std::ifstream in(image, std::ios::binary);
    if (!in || !in.read(magic.data(), magic.size())) {
        throw InstallError("\"" + name + "\" is empty or cannot be read.");
    }
    const std::string_view leading(magic.data(), magic.size());
    if (leading == "CISO" || leading == "ZISO") {
        throw InstallError("\"" + name +
                           "\" is a compressed image. Project Vosk needs an uncompressed .iso image of the disc; "
                           "decompress it first.");
    }
}

}  // namespace

namespace {

// The primary volume descriptor says how many sectors the disc holds; a
// file shorter than that lost its end (a copy that stopped, a full disk).
void check_volume_size(zorvik::IsoImage& iso, const std::string& name) {
    std::uint8_t field[4] = {};
    constexpr std::uint64_t volume_space_size = 16 * sector_size + 80;
    if (iso.read(volume_space_size, std::span<std::uint8_t>(field)) < sizeof field) return;
    const std::uint64_t sectors = static_cast<std::uint64_t>(field[0]) | static_cast<std::uint64_t>(field[1]) << 8 |
                                  static_cast<std::uint64_t>(field[2]) << 16 | static_cast<std::uint64_t>(field[3]) << 24;
    if (sectors * sector_size > iso.size_bytes()) {
        throw InstallError("\"" + name + "\" is a truncated disc image: its disc holds " +
                           format_megabytes(sectors * sector_size) + " but the file only " +
                           format_megabytes(iso.size_bytes()) + " (" + std::to_string(iso.size_bytes()) +
                           " bytes). Make the image again from your disc.");
    }
}

}  // namespace

ImageInfo check_image(const fs::path& image) { return inspect_image(image).info; }

CheckedImage inspect_image(const fs::path& image) { return inspect_image(image, expected_executable_digest); }

CheckedImage inspect_image(const fs::path& image, std::string_view expected_digest) {
    std::error_code error;
    const fs::file_status status = fs::status(image, error);
    if (!fs::is_regular_file(status)) {
        const std::string quoted = "\"" + display_text(image) + "\"";
        if (status.type() == fs::file_type::not_found) throw InstallError(quoted + " does not exist.");
        if (fs::is_directory(status)) {
            throw InstallError(quoted + " is a folder. Choose the .iso file of the disc image itself.");
        }
        throw InstallError(quoted + " is not a file Project Vosk can open.");
    }
    const std::string name = display_text(image.filename());
    check_leading_bytes(image, name);

    std::unique_ptr<zorvik::IsoImage> iso;
    try {
        iso = std::make_unique<zorvik::IsoImage>(image);
    } catch (const std::exception&) {
        throw InstallError("\"" + name +
                           "\" is not a disc image Project Vosk can read. Choose an uncompressed .iso image of the "
                           "game's PSP disc.");
    }

    check_volume_size(*iso, name);

    const std::optional<zorvik::IsoImage::Entry> sfo = iso->find("PSP_GAME/PARAM.SFO");
    if (!is_file_entry(sfo)) {
        if (iso->find("PS3_GAME/PARAM.SFO")) {
            throw InstallError("\"" + name + "\" is a PlayStation 3 disc image. Project Vosk needs the PSP disc image of " +
                               std::string(game_title) + ": an .iso whose top level holds a PSP_GAME folder.");
        }
        const std::optional<zorvik::IsoImage::Entry> folder = iso->find("PSP_GAME");
        if (folder && folder->directory && extent_outside(*iso, *folder)) {
            throw InstallError("\"" + name +
                               "\" is a damaged disc image: its PSP_GAME folder lies beyond the end of the file. The "
                               "file may be truncated or damaged; make the image again.");
        }
        throw InstallError("\"" + name + "\" is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO.");
    }

    std::map<std::string, std::string> entries;
    if (sfo->size <= param_sfo_limit) entries = parse_param_sfo(read_entry(*iso, *sfo));
    const auto disc_id = entries.find("DISC_ID");
    if (disc_id == entries.end()) {
        throw InstallError("\"" + name +
                           "\" has no disc id in PSP_GAME/PARAM.SFO, so it is not an image Project Vosk supports.");
    }
    if (disc_id->second != supported_disc_id) {
        const auto title = entries.find("TITLE");
        // Texts of the image itself: shown, never sent to a terminal as they are.
        const std::string id = zorvik::printable(disc_id->second);
        const std::string what = title != entries.end() && !title->second.empty()
                                     ? zorvik::printable(title->second) + " (" + id + ")"
                                     : "disc " + id;
        throw InstallError("\"" + name + "\" is " + what + ". Project Vosk supports only " + std::string(game_title) +
                           ", the Japanese release with disc id " + std::string(supported_disc_label) +
                           ". Other releases and regions are not supported.");
    }

    const std::optional<zorvik::IsoImage::Entry> eboot = iso->find("PSP_GAME/SYSDIR/EBOOT.BIN");
    if (!is_file_entry(eboot)) {
        throw InstallError("\"" + name +
                           "\" has the right disc id but no PSP_GAME/SYSDIR/EBOOT.BIN. The image is incomplete or "
                           "modified; make it again from your disc.");
    }
    const std::string wrong_executable = "\"" + name + "\" is " + release_text() +
                                         ", but its executable is not the version Project Vosk supports. The image "
                                         "may be patched, modified or damaged; make it again from an unmodified disc.";
    if (eboot->size > executable_limit) throw InstallError(wrong_executable);

    CheckedImage checked;
    checked.executable = read_entry(*iso, *eboot);
    if (is_encrypted_executable(checked.executable)) {
        throw InstallError("\"" + name + "\" is " + release_text() +
                           ", but its executable PSP_GAME/SYSDIR/EBOOT.BIN is encrypted, and Project Vosk cannot run "
                           "an encrypted executable. Make the image again so that its PSP_GAME/SYSDIR/EBOOT.BIN is "
                           "the decrypted executable.");
    }
    if (!has_elf_magic(checked.executable) && kestle::sha256_bytes(checked.executable) != expected_digest) {
        throw InstallError(wrong_executable);
    }
    checked.info.size_bytes = iso->size_bytes();
    return checked;
}

std::vector<std::uint8_t> read_entry(zorvik::IsoImage& image, const zorvik::IsoImage::Entry& entry) {
    const InstallError incomplete(
        "The disc image is incomplete: it ends before the files it lists. The file may be truncated or damaged; "
        "make the image again.");
    const std::uint64_t offset = static_cast<std::uint64_t>(entry.sector) * sector_size;
    const std::uint64_t size = entry.size;
    // Checked before allocating, so a damaged directory cannot ask for more
    // memory than the file could ever fill.
    if (size > image.size_bytes() || offset > image.size_bytes() - size) throw incomplete;
    std::vector<std::uint8_t> bytes(size);
    if (size == 0) return bytes;
    if (image.read(offset, std::span<std::uint8_t>(bytes)) < size) throw incomplete;
    return bytes;
}

std::map<std::string, std::string> parse_param_sfo(const std::vector<std::uint8_t>& bytes) {
    std::map<std::string, std::string> entries;
    const std::uint64_t size = bytes.size();
    if (size < 20 || bytes[0] != 0x00 || bytes[1] != 'P' || bytes[2] != 'S' || bytes[3] != 'F') return entries;
    // Every offset is 64-bit: the file's 32-bit fields may add up past 4 GiB.
    const std::uint64_t key_table = read_u32(bytes, 8);
    const std::uint64_t data_table = read_u32(bytes, 12);
    const std::uint64_t count = read_u32(bytes, 16);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 20 + 16 * i;
        if (size < at + 16) break;
        const std::uint64_t key_start = key_table + read_u16(bytes, at);
        const std::uint16_t format = read_u16(bytes, at + 2);
        const std::uint64_t length = read_u32(bytes, at + 4);
        const std::uint64_t value_start = data_table + read_u32(bytes, at + 12);
        if (key_start >= size) continue;
        if (format != utf8_string_format || value_start + length > size) continue;
        entries[text_at(bytes, key_start, size - key_start)] = text_at(bytes, value_start, length);
    }
    return entries;
}

}  // namespace zorvik::install
