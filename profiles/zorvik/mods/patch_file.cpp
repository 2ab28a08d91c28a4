#include "profiles/zorvik/mods/patch_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods::vrel {

namespace {

std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::string block_for(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return std::string("the block for ") + text;
}

}  // namespace

std::optional<OverlayImage> overlay_image(const std::vector<std::uint8_t>& file) {
    if (file.size() < 64 || std::memcmp(file.data(), "MWo3", 4) != 0) return std::nullopt;
    OverlayImage image;
    image.load = word_at(file, 8);
    image.code_end = image.load + 64 + word_at(file, 12);
    image.size = static_cast<std::uint32_t>(file.size());
    return image;
}

PatchOutcome apply_patch(std::vector<std::uint8_t>& file, const std::filesystem::path& patch) {
    std::ifstream in(patch, std::ios::binary);
    if (!in) {
        PatchOutcome outcome;
        outcome.problems.push_back("cannot read " + to_utf8(patch.filename()));
        return outcome;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return apply_patch_bytes(file, bytes);
}

PatchOutcome apply_patch_bytes(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> patch) {
    PatchOutcome outcome;
    const std::optional<OverlayImage> image = overlay_image(file);
    std::size_t t = 0;
    while (patch.size() - t >= 8) {
        const std::uint32_t word = word_at(patch, t);
        if (word == 0xFFFFFFFF) break;
        const std::uint32_t length_word = word_at(patch, t + 4);
        const std::uint64_t length = length_word & 0x7FFFFFFF;
        const std::size_t data = t + 8;
        if (length > patch.size() - data) {
            outcome.problems.push_back(block_for(word) + " runs past the end of the patch");
            break;
        }
        t = data + static_cast<std::size_t>(length);
        const std::span<const std::uint8_t> block = patch.subspan(data, static_cast<std::size_t>(length));
        if (length_word & 0x80000000) {
            outcome.problems.push_back(block_for(word) + " is code that runs as it loads, which this port cannot run");
            continue;
        }
        const std::uint32_t address = word & 0x3FFFFFFF;
        if (address >= 0x08000000 && address <= 0x09FFFFFF) {
            if (!image) {
                outcome.problems.push_back(block_for(word) +
                                           " writes to memory, but this file does not load to a fixed address");
                continue;
            }
            // 64-bit bounds: no block reaches outside the image.
            if (address >= image->load && std::uint64_t{address - image->load} + length <= image->size) {
                std::copy(block.begin(), block.end(), file.begin() + (address - image->load));
                ++outcome.applied;
                if (address < image->code_end) {
                    outcome.problems.push_back(block_for(word) +
                                               " changes code: that overlay then runs in the interpreter");
                }
            } else {
                outcome.writes.push_back(MemoryWrite{address, std::vector<std::uint8_t>(block.begin(), block.end())});
            }
            continue;
        }
        if (std::uint64_t{word} + length <= file.size()) {
            std::copy(block.begin(), block.end(), file.begin() + word);
            ++outcome.applied;
        } else {
            outcome.problems.push_back(block_for(word) + " is outside the file");
        }
    }
    return outcome;
}

}  // namespace zorvik::mods::vrel
