/*
 * Builds, once per entry, the content that replaces or patches an archive entry, and reports the
 * resulting sizes. set installs a resolution and empties the cache; content then takes a
 * replacement file or the disc's bytes as the base and runs the entry's patches over it. An
 * unreadable replacement and the problems of patches are gathered as texts in the content and do
 * not stop the work. Size queries ask the files and the disc directly and build no content.
 */
#include "profiles/zorvik/mods/file_overlay.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <system_error>

#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods {

namespace {

constexpr std::size_t kHead = 64;

std::optional<std::uint64_t> size_of(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    return size;
}

}  // namespace

void FileOverlay::set(Resolution resolution) {
    resolution_ = std::move(resolution);
    // Cached content was built from the old resolution; whoever still holds a shared pointer to it
    // keeps it alive.
    cache_.clear();
}

bool FileOverlay::touches(std::uint32_t entry) const {
    return resolution_.files.count(entry) != 0 || resolution_.patches.count(entry) != 0;
}

std::shared_ptr<const FileContent> FileOverlay::content(std::uint32_t entry) {
    if (const auto cached = cache_.find(entry); cached != cache_.end()) return cached->second;
    // Null means the mods leave the entry alone; that answer is not cached.
    if (!touches(entry)) return nullptr;

    auto content = std::make_shared<FileContent>();
    if (const auto file = resolution_.files.find(entry); file != resolution_.files.end()) {
        // Served from the file in pieces, patched or not; it only has to
        // open now, and its header is read for the patches and the view.
        const std::filesystem::path& path = file->second.file;
        std::ifstream probe(path, std::ios::binary);
        const std::optional<std::uint64_t> size = size_of(path);
        if (probe && size) {
            content->replaced = true;
            content->source = path;
            content->source_size = *size;
            content->head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, kHead)));
            probe.read(reinterpret_cast<char*>(content->head.data()), std::streamsize(content->head.size()));
            content->head.resize(static_cast<std::size_t>(probe.gcount()));
        } else {
            content->problems.push_back("cannot read " + to_utf8(path) + "; the game's file is used");
        }
    }
    // Also reached when the replacement could not be opened, so patches for the entry then apply
    // to the disc's bytes.
    if (!content->replaced) {
        content->bytes = game_.disc_bytes(entry);
        content->head.assign(content->bytes.begin(),
                             content->bytes.begin() + std::ptrdiff_t(std::min(content->bytes.size(), kHead)));
    }
    if (const auto patches = resolution_.patches.find(entry); patches != resolution_.patches.end()) {
        vrel::PatchTarget target;
        if (content->source) {
            target.size = content->source_size;
            target.head = content->head;
            // The replacement is not loaded: patch writes go into runs kept beside its path. The
            // captured pointer stays good because content outlives the target.
            target.write = [runs = &content->patched](std::uint64_t offset, std::span<const std::uint8_t> data) {
                runs->write(offset, data);
            };
        } else {
            target = vrel::whole_file_target(content->bytes);
        }
        for (const Resolution::Source& source : patches->second) {
            PatchOutcome outcome = game_.apply_patch_file(entry, target, source.file);
            // A patch file counts once, however many changes it made; one that yields only memory
            // writes counts too.
            if (outcome.applied > 0 || !outcome.writes.empty()) {
                ++content->patches_applied;
                for (MemoryWrite& write : outcome.writes) content->writes.push_back(std::move(write));
            }
            for (const std::string& problem : outcome.problems) content->problems.push_back(source.mod + ": " + problem);
        }
        // Patches may have changed the first bytes, so the head is taken back from the target.
        content->head = std::move(target.head);
    }
    std::shared_ptr<const FileContent> made = content;
    cache_[entry] = made;
    return made;
}

std::optional<std::uint64_t> FileOverlay::size(std::uint32_t entry) const {
    if (const auto file = resolution_.files.find(entry); file != resolution_.files.end()) {
        return size_of(file->second.file);
    }
    if (resolution_.patches.count(entry) != 0) return game_.disc_size(entry);
    return std::nullopt;
}

std::map<std::uint32_t, std::uint64_t> FileOverlay::sizes() const {
    std::map<std::uint32_t, std::uint64_t> result;
    for (const auto& [entry, source] : resolution_.files) {
        if (const std::optional<std::uint64_t> size = size_of(source.file)) result[entry] = *size;
    }
    for (const auto& [entry, list] : resolution_.patches) {
        // A replacement whose size could not be read is absent here, so if it is also patched it
        // gets the disc's size, matching the fallback in content.
        if (result.count(entry) == 0) result[entry] = game_.disc_size(entry);
    }
    return result;
}

}  // namespace zorvik::mods
