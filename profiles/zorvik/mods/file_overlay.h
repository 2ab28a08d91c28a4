#pragma once

// The plain content the game is to see for each archive entry that a
// resolution of mods replaces or patches, made on first request and kept
// until the resolution changes. It knows nothing of the archive's storage:
// the owner gives it the disc's bytes and sizes and the patch applier.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/patch_file.h"
#include "profiles/zorvik/mods/patch_runs.h"
#include "profiles/zorvik/mods/resolution.h"

namespace zorvik::mods {

struct FileContent {
    // The new plain content. Empty for a replacement: that content is the
    // file at `source` with `patched` laid over it, read from there in
    // pieces when served, never held whole.
    std::vector<std::uint8_t> bytes;
    bool replaced = false;
    std::uint64_t patches_applied = 0;
    std::vector<MemoryWrite> writes;
    std::vector<std::string> problems;
    std::optional<std::filesystem::path> source;
    std::uint64_t source_size = 0;  // the file's size when the content was made
    PatchRuns patched;              // what patches wrote over `source`
    // The content's first bytes (up to 64) as served: an overlay image's
    // header, and the magic of a verbatim entry.
    std::vector<std::uint8_t> head;
};

class FileOverlay {
public:
    struct Game {
        std::function<std::vector<std::uint8_t>(std::uint32_t entry)> disc_bytes;
        std::function<std::uint64_t(std::uint32_t entry)> disc_size;
        // Over the entry's bytes held whole, or over a replacement served
        // from its file.
        std::function<PatchOutcome(std::uint32_t entry, vrel::PatchTarget& file, const std::filesystem::path& patch)>
            apply_patch_file;
    };

    explicit FileOverlay(Game game) : game_(std::move(game)) {}

    void set(Resolution resolution);
    const Resolution& resolution() const { return resolution_; }
    bool touches(std::uint32_t entry) const;
    std::shared_ptr<const FileContent> content(std::uint32_t entry);
    std::optional<std::uint64_t> size(std::uint32_t entry) const;
    std::map<std::uint32_t, std::uint64_t> sizes() const;

private:
    Game game_;
    Resolution resolution_;
    std::map<std::uint32_t, std::shared_ptr<const FileContent>> cache_;
};

}  // namespace zorvik::mods
