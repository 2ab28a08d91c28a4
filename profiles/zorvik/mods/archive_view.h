#pragma once

// The data archive as the game is to see it with the chosen mods: the
// served directory, untouched entries as the disc stores them (re-enciphered
// when they moved), changed entries in stored form at their served place.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "profiles/zorvik/mods/archive_directory.h"
#include "profiles/zorvik/mods/archive_layout.h"
#include "profiles/zorvik/mods/file_overlay.h"

namespace zorvik::mods::vrel {

class ArchiveView {
public:
    // Reads the archive as the disc stores it; the count read.
    using DiscReader = std::function<std::uint64_t(std::uint64_t offset, std::span<std::uint8_t> out)>;

    // `disc` is not owned and outlives the view.
    ArchiveView(const Directory& disc, DiscReader read_disc);
    ~ArchiveView();
    ArchiveView(const ArchiveView&) = delete;
    ArchiveView& operator=(const ArchiveView&) = delete;

    // `overlay` is not owned; both stay until the next set.
    void set(std::shared_ptr<const Layout> layout, FileOverlay* overlay);
    // The bytes placed in `out`; the entries served from the overlay are
    // appended to `touched` when given.
    std::uint64_t read(std::uint64_t offset, std::span<std::uint8_t> out, std::vector<std::uint32_t>* touched = nullptr);
    // The entry's plain bytes as the disc has them; empty past the last entry.
    std::vector<std::uint8_t> original(std::uint32_t entry);
    std::uint64_t size() const;

private:
    struct Encoded;
    const Encoded& encoded(std::uint32_t entry);
    bool disc_verbatim(std::uint32_t entry);
    void serve_changed(std::uint32_t entry, const Encoded& e, std::uint32_t key, std::uint64_t rel,
                       std::span<std::uint8_t> out);

    const Directory* disc_;
    DiscReader read_disc_;
    std::shared_ptr<const Layout> layout_;
    FileOverlay* overlay_ = nullptr;
    std::vector<std::uint8_t> served_directory_;
    std::map<std::uint32_t, std::unique_ptr<Encoded>> encoded_;
    std::map<std::uint32_t, bool> verbatim_;
    std::unique_ptr<std::ifstream> stream_;  // the replacement file read last
    std::uint32_t stream_entry_ = 0;
};

}  // namespace zorvik::mods::vrel
