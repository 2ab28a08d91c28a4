/*
 * Serves byte ranges of the archive as the mods change it, without building it on disk. read cuts
 * a request at the directory, the gap after it and the entry borders, and fills each piece from
 * the encoded directory, a replacement or the disc. An entry's start sector is also its cipher
 * key, so an entry that moved has to be enciphered anew. set installs a layout with its overlay
 * and drops what was prepared for the previous one; without a layout, reads go straight to the
 * disc.
 */
#include "profiles/zorvik/mods/archive_view.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "profiles/zorvik/mods/entry_cipher.h"

namespace zorvik::mods::vrel {

// What is known about one entry under the current layout. Without `content` the overlay had
// nothing for it, and read takes it from the disc.
struct ArchiveView::Encoded {
    std::shared_ptr<const FileContent> content;
    std::vector<std::uint8_t> bytes;  // the whole served span, stored form
    bool verbatim = false;
    // A replacement served from its file, read in pieces per request.
    bool streamed = false;
    std::uint64_t stream_bytes = 0;  // of the file, at most the span
};

// Keeps a pointer to the directory, which must outlive the view.
ArchiveView::ArchiveView(const Directory& disc, DiscReader read_disc) : disc_(&disc), read_disc_(std::move(read_disc)) {}

ArchiveView::~ArchiveView() = default;

void ArchiveView::set(std::shared_ptr<const Layout> layout, FileOverlay* overlay) {
    layout_ = std::move(layout);
    overlay_ = overlay;
    // Prepared bytes are enciphered under the old start sectors and belong to the old overlay, so
    // they go, as does the open file. The verbatim flags in `verbatim_` depend on the disc alone
    // and stay.
    encoded_.clear();
    stream_.reset();
    served_directory_ = layout_ ? layout_->directory.encode() : std::vector<std::uint8_t>{};
}

std::uint64_t ArchiveView::size() const {
    return layout_ ? layout_->directory.archive_bytes() : disc_->archive_bytes();
}

const ArchiveView::Encoded& ArchiveView::encoded(std::uint32_t entry) {
    // Entries without content are remembered too, so the overlay is asked once per entry and
    // layout.
    if (const auto it = encoded_.find(entry); it != encoded_.end()) return *it->second;
    auto e = std::make_unique<Encoded>();
    e->content = overlay_ ? overlay_->content(entry) : nullptr;
    if (e->content) {
        const Directory& served = layout_->directory;
        const std::uint64_t span = served.span(entry);
        const std::uint32_t key = served.starts[entry];
        if (e->content->source) {
            e->streamed = true;
            e->stream_bytes = std::min(e->content->source_size, span);
            std::uint8_t head[4] = {};
            // Missing bytes of a short file stay 0 in `head`, just as they are served.
            const std::size_t known = static_cast<std::size_t>(
                std::min<std::uint64_t>({4, e->stream_bytes, e->content->head.size()}));
            std::copy_n(e->content->head.begin(), known, head);
            e->verbatim = span >= 4 && verbatim_magic(head);
        } else {
            // Content longer than the span is cut, shorter content is followed by zeros. The magic
            // is tested on the plain bytes, before they are enciphered together with that padding.
            e->bytes.assign(static_cast<std::size_t>(span), 0);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(e->content->bytes.size(), span));
            std::copy_n(e->content->bytes.begin(), n, e->bytes.begin());
            e->verbatim = verbatim_magic(e->bytes);
            if (!e->verbatim) encrypt(e->bytes, key, 0);
        }
    }
    return *(encoded_[entry] = std::move(e));
}

void ArchiveView::serve_changed(std::uint32_t entry, const Encoded& e, std::uint32_t key, std::uint64_t rel,
                                std::span<std::uint8_t> out) {
    if (!e.streamed) {
        std::copy_n(e.bytes.begin() + static_cast<std::ptrdiff_t>(rel), out.size(), out.begin());
        return;
    }
    // The replacement's bytes, then zeros to the end of its span; a file
    // that shrank since its size was taken leaves zeros too.
    std::fill(out.begin(), out.end(), 0);
    if (rel < e.stream_bytes) {
        // One file stays open, the one read last: a mod may replace
        // thousands of entries, more than the process may hold open.
        if (!stream_ || stream_entry_ != entry) {
            stream_ = std::make_unique<std::ifstream>(*e.content->source, std::ios::binary);
            stream_entry_ = entry;
        }
        const std::uint64_t want = std::min<std::uint64_t>(out.size(), e.stream_bytes - rel);
        // A read that hit the end of the file leaves error flags that would make the next read
        // fail; they are cleared before and after.
        stream_->clear();
        stream_->seekg(static_cast<std::streamoff>(rel));
        stream_->read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(want));
        stream_->clear();
        // The patches go over the plain bytes, so this must come before the encryption below.
        e.content->patched.lay_over(rel, out.first(static_cast<std::size_t>(want)));
    }
    // The offset inside the entry goes along because a request may begin anywhere in it. The zeros
    // past the content are enciphered too.
    if (!e.verbatim) encrypt(out, key, rel);
}

// Returns the number of bytes served, less than asked only at the archive's end when a layout is
// set. Changed entries met on the way are appended to `touched`, which is not cleared first.
std::uint64_t ArchiveView::read(std::uint64_t offset, std::span<std::uint8_t> out, std::vector<std::uint32_t>* touched) {
    if (!layout_) return read_disc_(offset, out);
    const Directory& served = layout_->directory;
    if (offset >= served.archive_bytes()) return 0;
    // Compared as a remaining length, so a large buffer cannot overflow the sum.
    const std::uint64_t end = offset + std::min<std::uint64_t>(out.size(), served.archive_bytes() - offset);
    const std::uint64_t first_entry = std::uint64_t{served.starts.front()} * kSectorBytes;
    std::uint64_t pos = offset;
    while (pos < end) {
        std::uint8_t* dest = out.data() + (pos - offset);
        if (pos < served_directory_.size()) {
            const std::uint64_t stop = std::min<std::uint64_t>(served_directory_.size(), end);
            std::memcpy(dest, served_directory_.data() + pos, static_cast<std::size_t>(stop - pos));
            pos = stop;
            continue;
        }
        if (pos < first_entry) {
            const std::uint64_t stop = std::min(first_entry, end);
            std::memset(dest, 0, static_cast<std::size_t>(stop - pos));
            pos = stop;
            continue;
        }
        // entry_at skips entries without sectors, so each piece holds at least one byte and the
        // loop advances.
        const auto entry = static_cast<std::uint32_t>(served.entry_at(static_cast<std::uint32_t>(pos / kSectorBytes)));
        const std::uint64_t start = std::uint64_t{served.starts[entry]} * kSectorBytes;
        const std::uint64_t stop = std::min<std::uint64_t>(std::uint64_t{served.starts[entry + 1]} * kSectorBytes, end);
        const std::uint64_t rel = pos - start;
        const std::span<std::uint8_t> piece(dest, static_cast<std::size_t>(stop - pos));
        const Encoded* changed = nullptr;
        if (overlay_ && overlay_->touches(entry)) {
            const Encoded& e = encoded(entry);
            if (e.content) changed = &e;
        }
        if (changed) {
            serve_changed(entry, *changed, served.starts[entry], rel, piece);
            if (touched) touched->push_back(entry);
        } else {
            // The data still lies at its disc position under its disc key, while the game expects
            // it at the served start. With disc start 10 and served start 12, it is read from
            // sector 10 and converted from key 10 to key 12.
            const std::uint32_t disc_key = disc_->starts[entry];
            const std::uint64_t got =
                std::min<std::uint64_t>(read_disc_(std::uint64_t{disc_key} * kSectorBytes + rel, piece), piece.size());
            // A short disc read leaves zeros instead of old buffer contents.
            std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got), piece.end(), 0);
            // Verbatim entries are stored without the cipher, so moving them changes no byte.
            if (disc_key != served.starts[entry] && !disc_verbatim(entry)) {
                transcode(piece, disc_key, served.starts[entry], rel);
            }
        }
        pos = stop;
    }
    return end - offset;
}

// Reads the entry as the disc has it, deciphered and ignoring layout and overlay. The result is
// empty for an unknown entry and shorter when the disc delivers less.
std::vector<std::uint8_t> ArchiveView::original(std::uint32_t entry) {
    if (entry >= disc_->entries()) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(disc_->size(entry)));
    const std::uint64_t got = read_disc_(std::uint64_t{disc_->starts[entry]} * kSectorBytes, bytes);
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(got, bytes.size())));
    if (!verbatim_magic(bytes)) decrypt(bytes, disc_->starts[entry], 0);
    return bytes;
}

// Looks at the first four bytes on the disc once and remembers the answer; fewer than four bytes
// count as not verbatim.
bool ArchiveView::disc_verbatim(std::uint32_t entry) {
    if (const auto it = verbatim_.find(entry); it != verbatim_.end()) return it->second;
    std::uint8_t head[4] = {};
    const bool verbatim =
        read_disc_(std::uint64_t{disc_->starts[entry]} * kSectorBytes, head) == 4 && verbatim_magic(head);
    verbatim_[entry] = verbatim;
    return verbatim;
}

}  // namespace zorvik::mods::vrel
