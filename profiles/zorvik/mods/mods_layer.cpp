/*
 * Serves the disc's DATA.BIN to the game with the mods' changes laid over it. attach_disc() builds
 * the state anew, parses the archive's directory and starts a session, which calls back into
 * same_layout() and apply_resolution(). read_data_bin() then answers reads, through the view while
 * a layout is active and from the disc otherwise, and remembers an entry that is only partly read
 * so that a change to it waits. code_loaded() makes the memory writes that belong to entries read
 * to their end. All of this shares the one ModsLayer record.
 */
#include "profiles/zorvik/mods/mods_layer.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/iso_image.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/mods/archive_view.h"
#include "profiles/zorvik/mods/entry_cipher.h"
#include "profiles/zorvik/mods/file_overlay.h"
#include "profiles/zorvik/mods/key_quest_marking.h"
#include "profiles/zorvik/mods/mod_folder_format.h"
#include "profiles/zorvik/mods/mods_text.h"
#include "profiles/zorvik/mods/patch_file.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/runtime.h"

namespace zorvik::mods {

namespace {

using vrel::kSectorBytes;

// The supported game's archive: 6602 entries, its quest lists at 5310..5320.
constexpr std::size_t kGameStarts = 6603;
constexpr std::uint32_t kFirstQuestList = 5310;
constexpr std::uint32_t kLastQuestList = 5320;

// The session's library keeps a pointer to `format`, so `format` is declared above `session` and
// is destroyed after it.
struct ModsLayer {
    IsoImage* disc = nullptr;
    std::optional<DiscRange> data_bin;
    std::optional<vrel::Directory> directory;
    vrel::ModFolderFormat format;
    std::unique_ptr<vrel::ArchiveView> view;
    std::unique_ptr<FileOverlay> overlay;
    std::unique_ptr<ModSession> session;
    // Null while the disc's own archive is served; apply_now() keeps `active` in step with it.
    std::shared_ptr<const vrel::Layout> layout;
    bool active = false;
    // Marked copies of quest lists by entry, dropped at each apply because a mod may supply other
    // bytes.
    std::map<std::uint32_t, std::vector<std::uint8_t>> quest_lists;
    bool applied_live = false;
    // Accepted from the session but waiting, because it changes the entry in `reading`.
    std::optional<Resolution> pending;
    // The entry in which the last read through the view stopped short of the end.
    std::optional<std::uint32_t> reading;
    // Entries read to their end whose memory writes wait for code_loaded().
    std::set<std::uint32_t> writes_due;
    std::set<std::uint32_t> reported;
    std::vector<std::string> problems;
};

// attach_disc() replaces the whole object, so a reference taken from L() must not be kept across
// that call.
std::unique_ptr<ModsLayer>& record() {
    static std::unique_ptr<ModsLayer> layer = std::make_unique<ModsLayer>();
    return layer;
}

ModsLayer& L() { return *record(); }

bool trace_data_bin() {
    static const bool on = std::getenv("ZORVIK_TRACE_DATA_BIN") != nullptr;
    return on;
}

std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", 8, value);
    return text;
}

// Offsets count from the start of DATA.BIN, and a read is cut at its end: with a size of 5000,
// asking for 2048 bytes at 4096 reads at most 904. Without a disc or archive, or past the end, the
// result is 0.
std::uint64_t read_disc(std::uint64_t offset, std::span<std::uint8_t> out) {
    ModsLayer& l = L();
    if (l.disc == nullptr || !l.data_bin || offset >= l.data_bin->size) return 0;
    const std::uint64_t left = l.data_bin->size - offset;
    if (out.size() > left) out = out.first(static_cast<std::size_t>(left));
    return l.disc->read(l.data_bin->offset + offset, out);
}

// A throwaway overlay works out the sizes, so a resolution can be measured without disturbing the
// one being served.
std::map<std::uint32_t, std::uint64_t> sizes_for(const Resolution& resolution) {
    FileOverlay::Game game;
    game.disc_size = [](std::uint32_t entry) { return L().directory->size(entry); };
    FileOverlay sizes(std::move(game));
    sizes.set(resolution);
    return sizes.sizes();
}

std::shared_ptr<const vrel::Layout> layout_for(const Resolution& resolution) {
    ModsLayer& l = L();
    if (resolution.empty() || !l.directory) return nullptr;
    return std::make_shared<const vrel::Layout>(vrel::Layout::build(*l.directory, sizes_for(resolution)));
}

// Tells the session whether a resolution can go live. A missing layout on either side counts as
// the one built with no changed sizes, so going from no mods to some, or back, is judged like any
// other change.
bool same_layout(const Resolution& resolution) {
    ModsLayer& l = L();
    if (!l.directory) return false;
    const vrel::Layout unchanged = vrel::Layout::build(*l.directory, {});
    const vrel::Layout& current = l.layout ? *l.layout : unchanged;
    const std::shared_ptr<const vrel::Layout> next = layout_for(resolution);
    return current.same_as(next ? *next : unchanged);
}

// Looks at both the served overlay and the new resolution: an entry half read would end up mixed
// if its present change went away just as much as if a new one arrived.
bool touches_reading(const Resolution& resolution) {
    ModsLayer& l = L();
    if (!l.active || !l.reading) return false;
    const std::uint32_t e = *l.reading;
    return (l.overlay && l.overlay->touches(e)) || resolution.files.count(e) != 0 ||
           resolution.patches.count(e) != 0;
}

void apply_now(const Resolution& resolution) {
    ModsLayer& l = L();
    // This destroys the waiting resolution, so `resolution` must not refer to the value inside
    // `pending`.
    l.pending.reset();
    if (!l.overlay || !l.view) return;
    l.overlay->set(resolution);
    l.quest_lists.clear();
    l.layout = layout_for(resolution);
    l.view->set(l.layout, l.overlay.get());
    l.active = l.layout != nullptr;
    l.reported.clear();
    l.writes_due.clear();
    log_resolution(resolution, l.layout.get(), *l.directory, l.format, l.session ? &l.session->library : nullptr);
}

void apply_resolution(const Resolution& resolution) {
    ModsLayer& l = L();
    if (l.session && l.overlay && l.overlay->resolution().same_files(resolution)) return;
    if (!touches_reading(resolution)) {
        if (l.session) l.applied_live = true;
        apply_now(resolution);
        return;
    }
    // The session already counts this as applied, so restart_pending() stays false and
    // pending_note() has a message of its own for the wait. A later read_data_bin() applies it.
    l.pending = resolution;
}

// Needs an overlay. An entry replaced by mod A and then patched by B gives "replaced by A, patched
// by B"; an untouched one gives an empty text.
std::string label_for(std::uint32_t entry) {
    ModsLayer& l = L();
    const ModLibrary* library = l.session ? &l.session->library : nullptr;
    const Resolution& r = l.overlay->resolution();
    std::string label;
    if (const auto file = r.files.find(entry); file != r.files.end()) {
        label = "replaced by " + mod_display_name(library, file->second.mod);
    }
    if (const auto patches = r.patches.find(entry); patches != r.patches.end()) {
        for (const Resolution::Source& source : patches->second) {
            label += (label.empty() ? "patched by " : ", patched by ") + mod_display_name(library, source.mod);
        }
    }
    return label;
}

void report_problems(std::uint32_t entry) {
    ModsLayer& l = L();
    // The insert lets an entry through once until apply_now() clears the set, so repeated reads of
    // a file don't repeat its problems.
    if (!l.overlay || !l.reported.insert(entry).second) return;
    const std::shared_ptr<const FileContent> content = l.overlay->content(entry);
    if (!content) return;
    for (const std::string& p : content->problems) {
        const std::string text = l.format.file_name(entry) + ": " + p;
        std::cout << "[mods] " << printable(text) << "\n";
        l.problems.push_back(text);
    }
    std::cout.flush();
}

// Shows only the part of the read that falls inside entry `f`. For an entry spanning bytes 4096 to
// 8192, a read of 2048 bytes at 3072 is shown as +0 and 1024 bytes. Needs an active layout.
void trace_read(std::uint32_t f, std::uint64_t offset, std::uint64_t n) {
    ModsLayer& l = L();
    const vrel::Directory& dir = l.layout->directory;
    const std::uint64_t start = std::uint64_t{dir.starts[f]} * kSectorBytes;
    const std::uint64_t end = start + dir.span(f);
    const std::uint64_t from = std::max(offset, start);
    const std::uint64_t to = std::min(offset + n, end);
    const std::uint64_t rel = offset > start ? offset - start : 0;
    const std::uint64_t count = to > from ? to - from : 0;
    std::cout << "[mods] read " << l.format.file_name(f) << " +" << rel << " " << count << " of " << dir.size(f)
              << " bytes: " << label_for(f) << "\n";
    std::cout.flush();
}

bool mods_off_by_environment() {
    const char* value = std::getenv("ZORVIK_NO_MODS");
    // Unset, empty and "0" leave mods on; any other value, even "no", turns them off.
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

}  // namespace

void install_mods_layer() {
    DiscArchiveService service;
    service.attach_disc = layer::attach_disc;
    service.data_bin_on_disc = layer::data_bin_on_disc;
    service.data_bin_size = layer::data_bin_size;
    service.serving = layer::serving;
    service.read_data_bin = layer::read_data_bin;
    service.code_loaded = layer::code_loaded;
    install_disc_archive_service(std::move(service));
}

ModSession* session() { return L().session.get(); }

const std::vector<std::string>& problems() { return L().problems; }

std::string pending_note() {
    ModsLayer& l = L();
    if (!l.session) return {};
    // The order matters: `applied_live` stays set after an earlier change, so the two states that
    // still wait for something are tested first.
    if (l.session->restart_pending()) {
        return "Restart Project Vosk to apply: a file changes size in a way the running game cannot take.";
    }
    if (l.pending) return "Applies once the game finishes loading the file it is reading.";
    if (l.applied_live) {
        return "Applied: each file changes the next time the game loads it, usually at the next area or menu. "
               "Files it loads only once at start need a restart.";
    }
    return {};
}

// Lays marked quest lists over bytes already read: `out` must hold `count` bytes from `offset` of
// the served archive. The count is returned unchanged, so callers can pass a read's result
// straight through.
std::uint64_t key_quest_readback(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t count) {
    ModsLayer& l = L();
    // The list numbers are fixed, so the directory must have exactly the supported game's number
    // of starts; this also keeps the indexes below in range.
    if (!settings::current().key_quest_stars || !l.directory || !l.view || !vrel::plain_archive() ||
        l.directory->starts.size() != kGameStarts) {
        return count;
    }
    if (count == 0) return 0;
    // Positions come from the layout being served, as mods may have moved the lists.
    const vrel::Directory& dir = l.layout ? l.layout->directory : *l.directory;
    for (std::uint32_t i = kFirstQuestList; i <= kLastQuestList; ++i) {
        const std::uint64_t s = std::uint64_t{dir.starts[i]} * kSectorBytes;
        const std::uint64_t z = dir.size(i);
        // Both ranges exclude their end: a list at bytes 4096 to 5096 is not touched by a read
        // that starts at 5096.
        if (!(offset < s + z && s < offset + count)) continue;
        auto copy = l.quest_lists.find(i);
        // The whole list is marked once and kept, since a single read may cover only a piece of
        // it. If it can't be read in full, nothing is kept and the next overlapping read tries
        // again.
        if (copy == l.quest_lists.end()) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(z));
            if (l.view->read(s, bytes) < z) continue;
            const std::uint64_t m = game::mark_key_quests(bytes);
            std::cout << "[qol] key quest stars: list " << i << ", " << m << " labels" << std::endl;
            copy = l.quest_lists.emplace(i, std::move(bytes)).first;
        }
        // For a list of 1000 bytes at 4096 and a read of 2048 bytes at 4608, this copies bytes 512
        // to 1000 of the list to the start of `out`.
        const std::uint64_t from = std::max(offset, s);
        const std::uint64_t to = std::min(s + z, offset + count);
        std::copy(copy->second.begin() + static_cast<std::ptrdiff_t>(from - s),
                  copy->second.begin() + static_cast<std::ptrdiff_t>(to - s),
                  out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    }
    return count;
}

namespace layer {

void attach_disc(IsoImage* disc) {
    // Starting from an empty record drops everything tied to an earlier disc. The early returns
    // below leave it partly filled, which is why the other functions test its members before use.
    record() = std::make_unique<ModsLayer>();
    ModsLayer& l = L();
    l.disc = disc;
    if (disc == nullptr) return;
    const std::optional<IsoImage::Entry> entry = disc->find("PSP_GAME/USRDIR/DATA.BIN");
    if (!entry || entry->directory) return;
    // Has to be set before the first read_disc(), which returns 0 without it.
    l.data_bin = DiscRange{std::uint64_t{entry->sector} * kSectorBytes, entry->size};

    std::vector<std::uint8_t> first(kSectorBytes);
    first.resize(static_cast<std::size_t>(read_disc(0, first)));
    // Tries the archive as encrypted, then as plain. The mode is a shared setting, so it is
    // switched before decrypting and parsing, and the one that yields a directory stays in force.
    for (const bool plain : {false, true}) {
        vrel::set_plain_archive(plain);
        std::vector<std::uint8_t> head = first;
        vrel::decrypt(head, 0, 0);
        if (head.size() < 4) continue;
        // The first four bytes, lowest first, give the directory's length in sectors: 02 01 00 00
        // is 258. Only 1 to 511 is accepted, which weeds out a wrong mode early and bounds the
        // buffer below.
        const std::uint32_t d = std::uint32_t{head[0]} | std::uint32_t{head[1]} << 8 |
                                std::uint32_t{head[2]} << 16 | std::uint32_t{head[3]} << 24;
        if (d == 0 || d >= 512) continue;
        std::vector<std::uint8_t> stored(std::size_t{d} * kSectorBytes);
        stored.resize(static_cast<std::size_t>(read_disc(0, stored)));
        l.directory = vrel::Directory::parse(stored, l.data_bin->size);
        if (l.directory) break;
    }
    if (!l.directory) {
        // The last attempt left the mode at plain, so it is set back.
        vrel::set_plain_archive(false);
        std::cerr << "[mods] DATA.BIN's directory could not be read; mods are off\n";
        return;
    }
    l.format.set_entries(static_cast<std::uint32_t>(l.directory->entries()));
    l.view = std::make_unique<vrel::ArchiveView>(*l.directory, read_disc);
    FileOverlay::Game game;
    game.disc_bytes = [](std::uint32_t e) { return L().view->original(e); };
    game.disc_size = [](std::uint32_t e) { return L().directory->size(e); };
    game.apply_patch_file = [](std::uint32_t, vrel::PatchTarget& file, const std::filesystem::path& patch) {
        return vrel::apply_patch(file, patch);
    };
    l.overlay = std::make_unique<FileOverlay>(std::move(game));

    ModSession::Paths paths;
    paths.mods_folder = mods_directory();
    try {
        paths.choices_file = install::user_data_directory() / "mods.ini";
    } catch (const std::exception&) {
        // Without a data folder the choices sit beside the mods folder: for /x/mods that is
        // /x/mods.ini.
        paths.choices_file = paths.mods_folder.parent_path() / "mods.ini";
    }
    const bool off = mods_off_by_environment();
    if (off) paths.disabled_by = "ZORVIK_NO_MODS";
    // The session must be stored before start() runs, because start() leads to apply_resolution()
    // and apply_now(), which look up mod names through `l.session`.
    l.session = std::make_unique<ModSession>(l.format, paths, ModSession::Game{same_layout, apply_resolution});
    l.session->start();
    // start() goes through the same path as a live change and may have set this; clearing it keeps
    // pending_note() from announcing the initial state.
    l.applied_live = false;
    if (off) {
        std::cout << "[mods] off for this run: ZORVIK_NO_MODS is set\n";
    }
    if (trace_mods()) {
        std::cout << "[mods] " << l.session->library.mods().size() << " mod(s) in " << printable_path(paths.mods_folder)
                  << "; choices in " << printable_path(paths.choices_file) << "\n";
    }
    std::cout.flush();
}

std::optional<DiscRange> data_bin_on_disc() { return L().data_bin; }

std::uint64_t data_bin_size() {
    ModsLayer& l = L();
    // While mods are active the game must see the laid-out size, which can be larger than the file
    // on the disc.
    if (l.view && l.active) return l.view->size();
    return l.data_bin ? l.data_bin->size : 0;
}

bool serving() {
    ModsLayer& l = L();
    // Key quest stars change bytes too, so reads can need this layer with no mod active.
    return l.active || (settings::current().key_quest_stars && l.directory && vrel::plain_archive());
}

bool active() { return L().active; }

std::uint64_t read_data_bin(std::uint64_t offset, std::span<std::uint8_t> out) {
    ModsLayer& l = L();
    // A waiting change goes in before any byte of this read is fetched, so one read never mixes
    // two resolutions.
    if (l.active && l.view && l.pending && !touches_reading(*l.pending)) {
        // Copied because apply_now() resets `pending` first.
        const Resolution pending = *l.pending;
        apply_now(pending);
    }
    if (!(l.active && l.view)) {
        return key_quest_readback(offset, out, read_disc(offset, out));
    }
    std::vector<std::uint32_t> touched;
    const std::uint64_t n = l.view->read(offset, out, &touched);
    if (n == 0) return 0;
    l.reading.reset();
    const vrel::Directory& dir = l.layout->directory;
    // The sector of the last byte read, not of the one after it: with 2048-byte sectors, 2048
    // bytes at 4096 end in sector 2, while sector 3 may belong to the next entry.
    const std::uint64_t last = (offset + n - 1) / kSectorBytes;
    // A sector number beyond 32 bits counts as no entry, like a negative result.
    const std::int64_t e = last <= 0xFFFFFFFFu ? dir.entry_at(static_cast<std::uint32_t>(last)) : -1;
    if (e >= 0) {
        const auto entry = static_cast<std::uint32_t>(e);
        if (trace_data_bin()) {
            std::cout << "[mods] data " << l.format.file_name(entry) << " (" << dir.size(entry) << " bytes)\n";
        }
        // Measured by the entry's size without padding: 5000 bytes at 4096 are still being read
        // when a read stops at 9000, and done at 9096.
        if (offset + n < std::uint64_t{dir.starts[entry]} * kSectorBytes + dir.size(entry)) {
            l.reading = entry;
        } else if (l.overlay->touches(entry)) {
            const std::shared_ptr<const FileContent> content = l.overlay->content(entry);
            if (content && !content->writes.empty()) l.writes_due.insert(entry);
        }
    }
    for (std::size_t i = 0; i < touched.size(); ++i) {
        // Skips neighbouring repeats, so 7, 7, 8 is handled as 7 and 8.
        if (i > 0 && touched[i] == touched[i - 1]) continue;
        report_problems(touched[i]);
        if (trace_mods()) trace_read(touched[i], offset, n);
    }
    std::cout.flush();
    return key_quest_readback(offset, out, n);
}

// Makes the writes that go with a loaded file. They wait for this call because loading the image
// afterwards would overwrite them.
void code_loaded(kestle::Runtime& runtime) {
    ModsLayer& l = L();
    if (l.writes_due.empty() || !l.overlay) return;
    kestle::GuestMemory& memory = runtime.memory();
    for (const std::uint32_t e : l.writes_due) {
        const std::shared_ptr<const FileContent> content = l.overlay->content(e);
        if (!content || content->head.size() < 8) continue;
        const std::optional<vrel::OverlayImage> image = vrel::overlay_image(content->head);
        if (!image || !memory.contains(image->load, 8)) continue;
        // The address alone doesn't show which image is there, so its first 8 bytes are compared
        // with the served file's before anything is written.
        bool in_memory = true;
        for (std::uint32_t i = 0; i < 8 && in_memory; ++i) {
            in_memory = memory.load8(image->load + i) == content->head[i];
        }
        if (!in_memory) continue;
        for (const MemoryWrite& write : content->writes) {
            // A write leaving guest memory is not made; the rest still are.
            if (!memory.contains(write.address, write.bytes.size())) {
                std::cerr << "[mods] after loading " << l.format.file_name(e) << ": cannot write "
                          << write.bytes.size() << " bytes at 0x" << hex8(write.address)
                          << ", outside guest memory\n";
                continue;
            }
            memory.copy_in(write.address, write.bytes);
            if (trace_mods()) {
                std::cout << "[mods] after loading " << l.format.file_name(e) << ": wrote " << write.bytes.size()
                          << " bytes at 0x" << hex8(write.address) << "\n";
            }
        }
    }
    std::cout.flush();
    // Entries skipped above are dropped as well; reading one to its end again puts it back.
    l.writes_due.clear();
}

}  // namespace layer

}  // namespace zorvik::mods
