/*
 * Does the work behind run_request, moving save data between guest memory and the save's folder on
 * the memory stick. Load, save and delete get names and key from request_files; sizes_request
 * fills the size records the block points to. Ranges for save data and extra files are checked
 * before they are copied. Each request returns 0 or a savedata_result code, and the caller stores
 * it in the block.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/cloud/save_committed.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/utility/savedata_block.h"
#include "profiles/zorvik/hle/utility/savedata_dialog.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

using kestle::GuestMemory;
using std::uint32_t;
using std::uint64_t;
using namespace savedata_block;

namespace {

// 32 KB, the unit in which space is counted: part of a cluster counts as a whole one.
constexpr uint32_t kClusterSize = 32768;

std::string folder_text(const savedata::SaveFiles& files) {
    return printable_path(savedata::save_folder(savedata_dialog().stick, files));
}

// A game-given range is copied only when it lies wholly in guest memory, so
// a stray size can neither reach past it nor become a huge allocation.
bool guest_range_ok(const GuestMemory& memory, uint32_t address, uint64_t size, const char* what) {
    // The size is 64 bits wide, so a large value arrives here without being cut.
    if (memory.contains(address, size)) {
        return true;
    }
    std::cerr << "[savedata] " << what << " at " << kestle::hex32(address) << " (" << size
              << " bytes) lies outside guest memory\n";
    return false;
}

// The bytes of one extra file, or none when its range lies outside guest memory.
std::optional<std::vector<std::uint8_t>> extra_file(const GuestMemory& memory, uint32_t record, const char* what) {
    const uint32_t address = memory.load32(record + kFileRecordAddress);
    // With a buffer of 4096 bytes and a file size of 6000, 4096 bytes are taken.
    const uint32_t size =
        std::min(memory.load32(record + kFileRecordBufferSize), memory.load32(record + kFileRecordFileSize));
    // An empty vector means that the game gave no such file, which is fine. An empty optional
    // means a bad range, which makes the whole save fail.
    if (address == 0 || size == 0) {
        return std::vector<std::uint8_t>{};
    }
    if (!guest_range_ok(memory, address, size, what)) {
        return std::nullopt;
    }
    return copy_guest_bytes(memory, address, size);
}

std::string milliseconds_since(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", spent.count());
    return text;
}

}  // namespace

// Loads the save and checks the target range before it writes to guest memory, so when it fails,
// the buffer, texts and data size keep their old values.
uint32_t load_request(GuestMemory& memory, uint32_t block, const std::string& name) {
    const savedata::SaveFiles files = request_files(memory, block, name);
    const uint32_t buffer = memory.load32(block + kBuffer);
    const uint32_t capacity = memory.load32(block + kBufferSize);
    // An empty save name is let through; the game name, the file name and the buffer are required.
    if (files.game.empty() || files.file.empty() || buffer == 0) {
        return savedata_result::kLoadParameters;
    }
    const auto start = std::chrono::steady_clock::now();
    const savedata::LoadResult loaded = savedata::load_save(savedata_dialog().stick, files);
    std::cerr << "[savedata-perf] load_save=" << milliseconds_since(start) << " ms\n";
    if (loaded.status == savedata::LoadResult::kNoSave) {
        std::cerr << "[savedata] no save data in " << folder_text(files) << '\n';
        return savedata_result::kNoSave;
    }
    // A missing save was handled above, so every other failure is reported as broken.
    if (loaded.status != savedata::LoadResult::kLoaded) {
        std::cerr << "[savedata] broken save in " << folder_text(files) << ": " << printable(loaded.message) << '\n';
        return savedata_result::kBroken;
    }
    const savedata::SaveContents& contents = loaded.contents;
    // A save larger than the buffer is cut: with 1500 bytes stored and room for 1000, the game
    // gets 1000, the data size says 1000 and the result is still 0. The log line below records the
    // cut.
    const std::size_t n = std::min<std::size_t>(capacity, contents.data.size());
    // Checks the bytes really copied, not the claimed buffer size, so an overstated size does no
    // harm when the save itself fits.
    if (!guest_range_ok(memory, buffer, n, "the load buffer")) {
        return savedata_result::kLoadParameters;
    }
    memory.copy_in(buffer, std::span(contents.data.data(), n));
    memory.store32(block + kDataSize, static_cast<uint32_t>(n));
    write_cstring(memory, block + kTitle, contents.title, kTitleSize);
    write_cstring(memory, block + kSavedataTitle, contents.savedata_title, kSavedataTitleSize);
    write_cstring(memory, block + kDetail, contents.detail, kDetailSize);
    std::cerr << "[savedata] loaded " << n << " bytes from " << folder_text(files) << (files.key ? " (decrypted)" : "")
              << '\n';
    if (contents.data.size() > capacity) {
        std::cerr << "[savedata] " << printable(files.file) << " holds " << contents.data.size()
                  << " bytes; the buffer takes " << capacity << '\n';
    }
    return 0;
}

// Gathers everything from guest memory into contents first and writes the save last, so a bad
// range is found before the stick is touched.
uint32_t save_request(GuestMemory& memory, uint32_t block, const std::string& name) {
    const savedata::SaveFiles files = request_files(memory, block, name);
    const uint32_t buffer = memory.load32(block + kBuffer);
    const uint32_t size = memory.load32(block + kDataSize);
    if (files.game.empty() || files.file.empty() || buffer == 0) {
        return savedata_result::kSaveParameters;
    }
    if (!guest_range_ok(memory, buffer, size, "the save data")) {
        return savedata_result::kSaveParameters;
    }
    savedata::SaveContents contents;
    contents.data = copy_guest_bytes(memory, buffer, size);
    contents.title = read_cstring(memory, block + kTitle, kTitleSize);
    contents.savedata_title = read_cstring(memory, block + kSavedataTitle, kSavedataTitleSize);
    contents.detail = read_cstring(memory, block + kDetail, kDetailSize);
    contents.parental_level = memory.load8(block + kParentalLevel);
    // Pairs each record's offset with its place in contents and a name for the log, so the four
    // extra files go through one loop.
    const struct {
        uint32_t record;
        std::vector<std::uint8_t>* bytes;
        const char* what;
    } extras[] = {{kIcon0, &contents.icon0, "ICON0.PNG"},
                  {kIcon1, &contents.icon1, "ICON1.PMF"},
                  {kPic1, &contents.pic1, "PIC1.PNG"},
                  {kSnd0, &contents.snd0, "SND0.AT3"}};
    for (const auto& extra : extras) {
        auto bytes = extra_file(memory, block + extra.record, extra.what);
        // One extra file with a bad range refuses the whole save instead of storing it without
        // that file.
        if (!bytes) {
            return savedata_result::kSaveParameters;
        }
        *extra.bytes = std::move(*bytes);
    }
    std::string message;
    if (!savedata::write_save(savedata_dialog().stick, files, contents, message)) {
        std::cerr << "[savedata] save failed: " << printable(message) << '\n';
        return savedata_result::kWriteFailed;
    }
    // Reached only after a successful write. Cloud sync is told about the game's own save file
    // alone; other games and other files pass without notice.
    if (savedata::is_game_save_name(files.game) && files.file == "KORVELD.BIN") {
        cloud::save_committed();
    }
    std::cerr << "[savedata] saved " << size << " bytes to " << folder_text(files) << (files.key ? " (encrypted)" : "")
              << '\n';
    return 0;
}

// The name comes from the caller, which may have picked it from the game's list. Any failure of
// delete_save becomes kNotDeleted.
uint32_t delete_request(GuestMemory& memory, uint32_t block, const std::string& name) {
    const savedata::SaveFiles files = request_files(memory, block, name);
    if (savedata::delete_save(savedata_dialog().stick, files)) {
        std::cerr << "[savedata] deleted " << folder_text(files) << '\n';
        return 0;
    }
    return savedata_result::kNotDeleted;
}

// Division drops the remainder: 1023 gives "1023 KB", 1536 gives "1 MB" and 1048576 gives "1 GB".
// The longest KB and MB texts have 7 characters, which leaves the eighth byte for the terminator.
void write_size_text(GuestMemory& memory, uint32_t address, uint64_t kib) {
    std::string text;
    if (kib < 1024) {
        text = std::to_string(kib) + " KB";
    } else if (kib < 1048576) {
        text = std::to_string(kib / 1024) + " MB";
    } else {
        text = std::to_string(kib / 1048576) + " GB";
    }
    write_cstring(memory, address, text, 8);
}

// Fills up to three records independently; an address of 0 skips that record. Only the used-space
// record can change the result from 0.
uint32_t sizes_request(GuestMemory& memory, uint32_t block) {
    uint32_t result = 0;
    if (const uint32_t free = memory.load32(block + kFreeSpace); free != 0) {
        // A fixed figure, not the host disk's: 32768 clusters of 32 KB are 1048576 KB, shown as "1
        // GB".
        constexpr uint32_t free_kib = 1048576;
        memory.store32(free + 0, kClusterSize);
        memory.store32(free + 4, 32768);
        memory.store32(free + 8, free_kib);
        write_size_text(memory, free + 12, free_kib);
    }
    if (const uint32_t used = memory.load32(block + kUsedSpace); used != 0) {
        savedata::SaveFiles files;
        // This record brings its own names, the game's at its start and the save's at offset 16,
        // so the block's names are not used.
        files.game = read_cstring(memory, used, kGameNameSize);
        files.save = read_save_name(memory, used + 16);
        const uint64_t size = savedata::save_size(savedata_dialog().stick, files);
        // Both counts round up. A save of 40000 bytes takes 2 clusters and 40 KB: the KB figure
        // follows the bytes, not the clusters.
        const uint64_t clusters = (size + kClusterSize - 1) / kClusterSize;
        const uint64_t kib = (size + 1023) / 1024;
        memory.store32(used + 36, static_cast<uint32_t>(clusters));
        memory.store32(used + 40, static_cast<uint32_t>(kib));
        write_size_text(memory, used + 44, kib);
        memory.store32(used + 52, static_cast<uint32_t>(kib));
        write_size_text(memory, used + 56, kib);
        // An empty or missing save is reported this way, yet the zeros above are written and the
        // needed space below is still worked out.
        result = size == 0 ? savedata_result::kEmptySave : 0;
    }
    if (const uint32_t needed = memory.load32(block + kNeededSpace); needed != 0) {
        // Summed in 64 bits, because five 32-bit sizes from the game could overflow a 32-bit
        // total.
        uint64_t total = uint64_t{memory.load32(block + kDataSize)} + 16;
        for (const uint32_t record : {kIcon0, kIcon1, kPic1, kSnd0}) {
            total += memory.load32(block + record + kFileRecordFileSize);
        }
        // The data plus 8192 bytes, in whole clusters.
        const uint64_t clusters = (total + 8192 + kClusterSize - 1) / kClusterSize;
        // Here the KB figure covers whole clusters. For 100000 data bytes and no extra files,
        // 100016 + 8192 bytes round up to 4 clusters, which is 128 KB.
        const uint64_t kib = clusters * 32;
        memory.store32(needed + 0, static_cast<uint32_t>(clusters));
        memory.store32(needed + 4, static_cast<uint32_t>(kib));
        write_size_text(memory, needed + 8, kib);
        memory.store32(needed + 16, static_cast<uint32_t>(kib));
        write_size_text(memory, needed + 20, kib);
    }
    return result;
}

}  // namespace zorvik
