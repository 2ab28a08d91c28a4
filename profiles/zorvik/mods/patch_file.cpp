/*
 * Applies a patch to a file as a walk over its blocks, each an address word, a length word and the
 * data. A patch on disk and one already in memory differ only in the reader handed to run_patch,
 * which does the walking. The target's head decides whether RAM addresses can be turned into file
 * offsets; a block then becomes a write through the target, a memory write kept for later, or a
 * line in the outcome's problems.
 */
#include "profiles/zorvik/mods/patch_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods::vrel {

namespace {

// Both the smallest file that can be an overlay image and the most that whole_file_target copies
// into a head.
constexpr std::size_t kHeadBytes = 64;

// Little-endian; the caller makes sure that four bytes exist at `at`.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::string block_for(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return std::string("the block for ") + text;
}

// The load address is the word at 8 and the code length the word at 12, counted from behind the
// 64-byte header. A load of 0x08804000 with 0x1000 bytes of code gives a code_end of 0x08805040.
std::optional<OverlayImage> image_of(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (size < kHeadBytes || head.size() < kHeadBytes || std::memcmp(head.data(), "MWo3", 4) != 0) return std::nullopt;
    OverlayImage image;
    image.load = word_at(head, 8);
    image.code_end = image.load + 64 + word_at(head, 12);
    image.size = static_cast<std::uint32_t>(size);
    return image;
}

// Reads patch bytes at an offset; false when fewer are there.
using ReadAt = std::function<bool(std::uint64_t at, std::span<std::uint8_t> out)>;

// Keeps the head in step with the file, so a further patch on the same target sees the header as
// patched so far. Eight bytes written at 60 change the last four of a 64-byte head, and all eight
// still go to the target. The caller has checked the bounds.
void put(PatchTarget& target, std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (offset < target.head.size()) {
        const std::size_t n = std::min<std::size_t>(data.size(), target.head.size() - std::size_t(offset));
        std::copy_n(data.begin(), n, target.head.begin() + std::ptrdiff_t(offset));
    }
    target.write(offset, data);
}

// One block in memory at a time, never the whole patch.
PatchOutcome run_patch(PatchTarget& target, std::uint64_t patch_size, const ReadAt& read) {
    PatchOutcome outcome;
    // Settled once for the whole walk: a block that rewrites the header does not change where
    // later blocks of this patch land.
    const std::optional<OverlayImage> image = image_of(target.head, target.size);
    std::vector<std::uint8_t> block;
    std::uint64_t t = 0;
    // t never passes patch_size, because each length is checked before t moves, so the subtraction
    // cannot wrap. Fewer than 8 bytes left over are ignored.
    while (patch_size - t >= 8) {
        std::uint8_t header[8];
        if (!read(t, header)) break;
        const std::uint32_t word = word_at(header, 0);
        // An all-ones address word ends the patch, whatever its length word holds.
        if (word == 0xFFFFFFFF) break;
        const std::uint32_t length_word = word_at(header, 4);
        // The top bit is a flag and the other 31 are the length: 0x80000010 is a flagged block of
        // 16 bytes.
        const std::uint64_t length = length_word & 0x7FFFFFFF;
        const std::uint64_t data = t + 8;
        if (length > patch_size - data) {
            outcome.problems.push_back(block_for(word) + " runs past the end of the patch");
            break;
        }
        // Moves on before the block is judged, so that each `continue` below resumes at the next
        // header.
        t = data + length;
        if (length_word & 0x80000000) {
            outcome.problems.push_back(block_for(word) + " is code that runs as it loads, which this port cannot run");
            continue;
        }
        // The two top bits are dropped for the RAM test, so 0x48804000 counts as 0x08804000. A
        // word outside RAM is used unmasked, as a file offset.
        const std::uint32_t address = word & 0x3FFFFFFF;
        const bool in_ram = address >= 0x08000000 && address <= 0x09FFFFFF;
        if (in_ram && !image) {
            outcome.problems.push_back(block_for(word) +
                                       " writes to memory, but this file does not load to a fixed address");
            continue;
        }
        // 64-bit bounds: no block reaches outside the image or the file.
        const bool in_image = in_ram && address >= image->load && std::uint64_t{address - image->load} + length <= image->size;
        if (!in_ram && std::uint64_t{word} + length > target.size) {
            outcome.problems.push_back(block_for(word) + " is outside the file");
            continue;
        }
        block.resize(static_cast<std::size_t>(length));
        if (!read(data, block)) {
            // The patch file shrank while it was read.
            outcome.problems.push_back(block_for(word) + " runs past the end of the patch");
            break;
        }
        // A block that only partly falls inside the image goes whole to the memory writes; none of
        // it is put in the file.
        if (in_ram && !in_image) {
            outcome.writes.push_back(MemoryWrite{address, block});
            continue;
        }
        put(target, in_ram ? address - image->load : word, block);
        ++outcome.applied;
        // The block has been applied all the same; this is a notice. Its start address decides,
        // and a start inside the 64-byte header counts too.
        if (in_ram && address < image->code_end) {
            outcome.problems.push_back(block_for(word) + " changes code: that overlay then runs in the interpreter");
        }
    }
    return outcome;
}

}  // namespace

std::optional<OverlayImage> overlay_image(const std::vector<std::uint8_t>& file) {
    return image_of(file, file.size());
}

PatchTarget whole_file_target(std::vector<std::uint8_t>& file) {
    PatchTarget target;
    target.size = file.size();
    target.head.assign(file.begin(), file.begin() + std::ptrdiff_t(std::min(file.size(), kHeadBytes)));
    // Holds a reference, so the vector must outlive the target and keep its size. The copy has no
    // bounds check of its own and relies on the one in run_patch.
    target.write = [&file](std::uint64_t offset, std::span<const std::uint8_t> data) {
        std::copy(data.begin(), data.end(), file.begin() + std::ptrdiff_t(offset));
    };
    return target;
}

PatchOutcome apply_patch(PatchTarget& target, const std::filesystem::path& patch) {
    std::error_code ec;
    std::ifstream in;
    // Anything but a regular file leaves the stream closed; the seek then fails and the patch is
    // reported as unreadable.
    if (std::filesystem::is_regular_file(patch, ec)) in.open(patch, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (!in || size < 0) {
        PatchOutcome outcome;
        outcome.problems.push_back("cannot read " + to_utf8(patch.filename()));
        return outcome;
    }
    if (std::uint64_t(size) > kMaxPatchFileBytes) {
        PatchOutcome outcome;
        outcome.problems.push_back(to_utf8(patch.filename()) +
                                   " is larger than 16 MiB, the most a patch file may hold; none of it is applied");
        return outcome;
    }
    return run_patch(target, std::uint64_t(size), [&in](std::uint64_t at, std::span<std::uint8_t> out) {
        in.clear();
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
        // A short read gives false, which ends the walk; a block of length zero asks for nothing
        // and passes.
        return in.gcount() == std::streamsize(out.size());
    });
}

PatchOutcome apply_patch(std::vector<std::uint8_t>& file, const std::filesystem::path& patch) {
    PatchTarget target = whole_file_target(file);
    return apply_patch(target, patch);
}

PatchOutcome apply_patch_bytes(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> patch) {
    PatchTarget target = whole_file_target(file);
    return run_patch(target, patch.size(), [patch](std::uint64_t at, std::span<std::uint8_t> out) {
        // Compares with what is left instead of adding, so a large offset cannot wrap past the
        // check.
        if (at > patch.size() || out.size() > patch.size() - at) return false;
        std::copy_n(patch.begin() + std::ptrdiff_t(at), out.size(), out.begin());
        return true;
    });
}

}  // namespace zorvik::mods::vrel
