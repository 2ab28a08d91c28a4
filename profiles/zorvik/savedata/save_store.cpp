#include "profiles/zorvik/savedata/save_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_backups.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_protection.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_switch.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileListSize = 3168;
constexpr std::size_t kFileRecordSize = 32;
constexpr std::size_t kFileRecords = kFileListSize / kFileRecordSize;
constexpr std::size_t kStoredNameLength = 12;
constexpr std::size_t kRecordNameField = 13;

// A record's name: its bytes up to the first NUL, at most 13.
std::string record_name(const std::uint8_t* record, std::size_t available) {
    const std::size_t field = std::min(kRecordNameField, available);
    const auto end = std::find(record, record + field, std::uint8_t{0});
    return std::string(record, end);
}

// The list keeps at most 12 bytes of a name, so a longer name is matched by
// what was stored for it, and its repeated writes reuse one record.
bool record_names_file(const std::string& name, const std::string& file) {
    return name == file || name == file.substr(0, kStoredNameLength);
}

std::function<Block()>& random_block_source() {
    static std::function<Block()> source;
    return source;
}

Block random_block() {
    if (random_block_source()) return random_block_source()();
    std::random_device source;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    const std::uint64_t seed =
        std::uint64_t(source()) ^ std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count());
    std::mt19937_64 engine(seed);
    Block block;
    for (auto& byte : block) byte = std::uint8_t(engine());
    return block;
}

// The save folder of a request, or none when the request names no save:
// unsafe names, or a folder that is a symbolic link (it could lead anywhere).
// Whole-folder requests (exists, size, delete) may name no data file at all;
// reading and writing need one. A hostile file name spoils either.
bool names_folder(const SaveFiles& files) {
    return files.file.empty() ? is_safe_name_component(files.game + files.save) : is_valid_request(files);
}

std::optional<fs::path> own_folder(const fs::path& stick, const SaveFiles& files, bool with_file) {
    if (with_file ? !is_valid_request(files) : !names_folder(files)) return std::nullopt;
    const fs::path folder = savedata_root(stick) / path_from_utf8(files.game + files.save);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec))) return std::nullopt;
    return folder;
}

// A file of the save itself (see read_save_file), or none.
std::optional<std::vector<std::uint8_t>> read_own_file(const fs::path& path) { return bytes_of(read_save_file(path)); }

std::string milliseconds_since(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << elapsed.count();
    return text.str();
}

int mode_number(CryptMode mode) { return int(mode); }

// The mode a save flagged as plain was in fact written in: its PARAM.SFO
// verifies under another flag byte, or its data file answers to its listed
// hash. None for a save that is plain indeed.
std::optional<CryptMode> protected_mode_of(const ParamSfo& sfo, const std::vector<std::uint8_t>& sfo_bytes,
                                           const std::vector<std::uint8_t>& file_bytes, const SaveFiles& files) {
    constexpr CryptMode kModes[] = {CryptMode::Mode5, CryptMode::Mode3, CryptMode::Mode1};
    const auto offset = sfo.data_offset("SAVEDATA_PARAMS");
    const auto* params = sfo.binary("SAVEDATA_PARAMS");
    if (offset && params != nullptr && params->size() >= 128 && *offset + 128 <= sfo_bytes.size()) {
        for (const CryptMode mode : kModes) {
            std::vector<std::uint8_t> flagged = sfo_bytes;
            flagged[*offset] = flags_for_mode(mode);
            if (verify_param_sfo(flagged, *offset)) return mode;
        }
    }
    if (const auto expected = listed_hash(sfo, files.file)) {
        for (const CryptMode mode : kModes) {
            if (mode != CryptMode::Mode1 && !files.key) continue;
            if (data_file_hash(file_bytes, mode, files.key) == *expected) return mode;
        }
    }
    return std::nullopt;
}

}  // namespace

void set_random_block_source(std::function<Block()> source) { random_block_source() = std::move(source); }

bool is_valid_request(const SaveFiles& files) {
    return is_safe_name_component(files.game + files.save) && is_safe_name_component(files.file) &&
           !is_store_file_name(files.file);
}

fs::path savedata_root(const fs::path& stick) { return stick / "PSP" / "SAVEDATA"; }

fs::path save_folder(const fs::path& stick, const SaveFiles& files) {
    if (!names_folder(files)) return {};
    return savedata_root(stick) / path_from_utf8(files.game + files.save);
}

bool save_exists(const fs::path& stick, const SaveFiles& files) {
    const auto folder = own_folder(stick, files, false);
    if (!folder) return false;
    std::error_code ec;
    return fs::is_directory(*folder, ec) && fs::is_regular_file(fs::symlink_status(*folder / "PARAM.SFO", ec));
}

std::uint64_t save_size(const fs::path& stick, const SaveFiles& files) {
    const auto folder = own_folder(stick, files, false);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return 0;
    std::uint64_t total = 0;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
        const auto size = it->file_size(entry_ec);
        if (!entry_ec) total += size;
    }
    return total;
}

bool delete_save(const fs::path& stick, const SaveFiles& files) {
    const auto folder = own_folder(stick, files, false);
    if (!folder) return false;
    std::error_code ec;
    const auto removed = fs::remove_all(*folder, ec);
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

std::optional<Block> listed_hash(const ParamSfo& sfo, const std::string& file) {
    const auto* list = sfo.binary("SAVEDATA_FILE_LIST");
    if (list == nullptr || list->size() < kFileRecordSize) return std::nullopt;
    for (std::size_t at = 0; at + kFileRecordSize <= list->size(); at += kFileRecordSize) {
        if (record_names_file(record_name(list->data() + at, kFileRecordSize), file)) {
            Block hash;
            std::copy_n(list->begin() + std::ptrdiff_t(at + kRecordNameField), 16, hash.begin());
            return hash;
        }
    }
    return std::nullopt;
}

bool write_save(const fs::path& stick, const SaveFiles& files, const SaveContents& contents, std::string& message) {
    const std::lock_guard area(save_area_mutex());
    const auto chosen = own_folder(stick, files, true);
    if (!chosen) {
        message = "the game passed a save or file name that names no save folder";
        return false;
    }
    const fs::path& folder = *chosen;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        message = "cannot create " + path_to_utf8(folder) + ": " + ec.message();
        return false;
    }

    // A switch a crash interrupted is settled first: the old list below must
    // be the one that belongs to the files on disk.
    if (!finish_switch(folder, files.file, &message)) return false;

    std::vector<std::uint8_t> list(kFileListSize, 0);
    if (const auto old_bytes = read_own_file(folder / "PARAM.SFO")) {
        if (const auto old = ParamSfo::parse(*old_bytes)) {
            if (const auto* old_list = old->binary("SAVEDATA_FILE_LIST")) {
                std::copy_n(old_list->begin(), std::min(old_list->size(), kFileListSize), list.begin());
            }
        }
    }

    std::vector<std::uint8_t> stored;
    if (files.key) {
        stored = encrypt_data(contents.data, CryptMode::Mode5, files.key, random_block());
        const Block hash = data_file_hash(stored, CryptMode::Mode5, files.key);
        std::uint8_t* record = nullptr;
        for (std::size_t i = 0; i < kFileRecords; ++i) {
            std::uint8_t* candidate = list.data() + kFileRecordSize * i;
            // The record of this name wins over a free one seen before it.
            if (record_names_file(record_name(candidate, kFileRecordSize), files.file)) {
                record = candidate;
                break;
            }
            if (record == nullptr && candidate[0] == 0) record = candidate;
        }
        if (record == nullptr) {
            message = "SAVEDATA_FILE_LIST is full";
            return false;
        }
        std::fill_n(record, kFileRecordSize, std::uint8_t{0});
        std::memcpy(record, files.file.data(), std::min(files.file.size(), kStoredNameLength));
        std::copy(hash.begin(), hash.end(), record + kRecordNameField);
    } else {
        stored = contents.data;
    }

    ParamSfo sfo;
    sfo.set_string("CATEGORY", "MS", 4);
    sfo.set_integer("PARENTAL_LEVEL", contents.parental_level);
    sfo.set_string("SAVEDATA_DETAIL", contents.detail, 1024);
    sfo.set_string("SAVEDATA_DIRECTORY", files.game + files.save, 64);
    sfo.set_binary("SAVEDATA_FILE_LIST", list, kFileListSize);
    sfo.set_binary("SAVEDATA_PARAMS", std::vector<std::uint8_t>(128, 0), 128);
    sfo.set_string("SAVEDATA_TITLE", contents.savedata_title, 128);
    sfo.set_string("TITLE", contents.title, 128);
    std::vector<std::uint8_t> sfo_bytes = sfo.serialize();
    if (files.key) sign_param_sfo(sfo_bytes, *sfo.data_offset("SAVEDATA_PARAMS"), CryptMode::Mode5);

    // The files replace the old ones as one (see save_switch.h); PARAM.SFO
    // is renamed last, so a switch that stops on a failed rename keeps the
    // old list of hashes until the next load finishes it.
    std::vector<NewFile> written;
    const std::pair<const char*, const std::vector<std::uint8_t>*> extras[] = {
        {"ICON0.PNG", &contents.icon0}, {"ICON1.PMF", &contents.icon1},
        {"PIC1.PNG", &contents.pic1},   {"SND0.AT3", &contents.snd0}};
    for (const auto& [name, bytes] : extras) {
        if (!bytes->empty()) written.push_back({name, *bytes});
    }
    written.push_back({files.file, stored});
    written.push_back({"PARAM.SFO", sfo_bytes});
    if (!switch_files(folder, written, message)) return false;
    back_up_after_write(stick, folder);
    return true;
}

LoadResult load_save(const fs::path& stick, const SaveFiles& files) {
    LoadResult result;
    const auto chosen = own_folder(stick, files, true);
    std::error_code ec;
    if (!chosen || !fs::is_directory(*chosen, ec)) return result;
    const fs::path& folder = *chosen;
    std::string unfinished;
    if (!finish_switch(folder, files.file, &unfinished)) {
        result.status = LoadResult::kBroken;
        result.message = "an interrupted save cannot be finished: " + unfinished;
        return result;
    }
    if (!fs::is_regular_file(fs::symlink_status(folder / "PARAM.SFO", ec))) return result;

    const auto sfo_bytes = read_own_file(folder / "PARAM.SFO");
    const vosk::platform::RegularFileRead file_read = read_save_file(folder / path_from_utf8(files.file));
    if (file_read.status == vosk::platform::RegularFileRead::Status::missing) return result;

    result.status = LoadResult::kBroken;
    // A data file that is there but cannot be read as one (a FIFO, a link,
    // something far larger than a save) breaks the save; it is never opened
    // in a way that could block.
    if (file_read.status != vosk::platform::RegularFileRead::Status::read) {
        result.message = files.file + unread_reason(file_read);
        return result;
    }
    const auto file_bytes = bytes_of(file_read);
    const std::optional<ParamSfo> sfo = sfo_bytes ? ParamSfo::parse(*sfo_bytes) : std::nullopt;
    if (!sfo) {
        result.message = "PARAM.SFO is unreadable";
        return result;
    }

    std::vector<std::uint8_t> data;
    const auto* params = sfo->binary("SAVEDATA_PARAMS");
    if (params == nullptr || params->empty() || (*params)[0] == 0) {
        // Flags that say plain must not hide a protected save: its bytes
        // would be taken as the data.
        if (const auto written = protected_mode_of(*sfo, *sfo_bytes, *file_bytes, files)) {
            result.message = "SAVEDATA_PARAMS flags say the save is plain, but it was written in mode " +
                             std::to_string(mode_number(*written));
            return result;
        }
        data = *file_bytes;
    } else {
        const std::uint8_t flags = (*params)[0];
        const auto flagged = mode_from_flags(flags);
        if (!flagged) {
            result.message = "unknown SAVEDATA_PARAMS flags " + std::to_string(flags);
            return result;
        }
        CryptMode mode = *flagged;
        std::optional<Block> key = files.key;
        if (mode != CryptMode::Mode1 && !key) {
            result.message = "the save is encrypted with a game key but the game passed none";
            return result;
        }
        // A signature that does not hold means the list of hashes below may
        // have been altered too; such a save is never taken on another key.
        const auto offset = sfo->data_offset("SAVEDATA_PARAMS");
        const bool signed_ok = offset && verify_param_sfo(*sfo_bytes, *offset);
        if (!signed_ok) std::cerr << "[savedata] PARAM.SFO of " << printable(files.game + files.save)
                                  << " does not match its signature\n";
        const auto listed = listed_hash(*sfo, files.file);
        // Neither the signature nor a hash vouches for the flags: a plain
        // save whose flag byte changed would decrypt to garbage.
        if (!signed_ok && !listed) {
            result.message = "SAVEDATA_PARAMS flags " + std::to_string(flags) +
                             " do not match the signature of PARAM.SFO, and " + files.file + " has no hash to check";
            return result;
        }
        if (const auto expected = listed) {
            const auto started = std::chrono::steady_clock::now();
            Block actual = data_file_hash(*file_bytes, mode, key);
            if (actual != *expected) {
                for (const CryptMode other : {CryptMode::Mode3, CryptMode::Mode5, CryptMode::Mode1}) {
                    if (other == *flagged || (other != CryptMode::Mode1 && !key)) continue;
                    if (data_file_hash(*file_bytes, other, key) == *expected) {
                        mode = other;
                        actual = *expected;
                        std::cerr << "[savedata] " << printable(files.file) << " matches its hash as mode "
                                  << mode_number(other) << ", not mode " << mode_number(*flagged) << " as flagged\n";
                        break;
                    }
                }
            }
            std::cerr << "[savedata-perf] data_file_hash=" << milliseconds_since(started) << " ms\n";
            if (actual != *expected) {
                if (mode == CryptMode::Mode1 || !signed_ok) {
                    result.message = files.file + " does not match its hash in PARAM.SFO";
                    return result;
                }
                const Block implied = implied_game_key(*file_bytes, mode, *expected);
                const auto remembered = game_key();
                if (remembered && *remembered != implied) {
                    result.message = files.file + " was written with another game key";
                    return result;
                }
                key = implied;
                std::cerr << "[savedata] " << printable(files.file)
                          << " was written with another game key; using the key its hash carries\n";
            }
        }
        const auto started = std::chrono::steady_clock::now();
        auto plain = decrypt_data(*file_bytes, mode, key);
        std::cerr << "[savedata-perf] decrypt_data=" << milliseconds_since(started) << " ms\n";
        if (!plain) {
            result.message = files.file + " is too short to be encrypted";
            return result;
        }
        data = std::move(*plain);
    }

    result.contents.data = std::move(data);
    result.contents.title = sfo->string("TITLE").value_or("");
    result.contents.savedata_title = sfo->string("SAVEDATA_TITLE").value_or("");
    result.contents.detail = sfo->string("SAVEDATA_DETAIL").value_or("");
    result.contents.parental_level = sfo->integer("PARENTAL_LEVEL").value_or(0);
    result.status = LoadResult::kLoaded;
    return result;
}

}  // namespace zorvik::savedata
