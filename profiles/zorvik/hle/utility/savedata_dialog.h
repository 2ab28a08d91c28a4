#pragma once

// The game's save-data dialog: each request is done at once on the emulated
// memory stick when the game starts the dialog; the game's polling then sees
// the dialog open and finish. Outcomes go to the block's result word.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"
#include "profiles/zorvik/savedata/save_store.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

class HleRegistrar;

struct SavedataDialog {
    std::filesystem::path stick;
    DialogLifecycle lifecycle;
};

SavedataDialog& savedata_dialog();

// Result codes of the block's word at offset 28.
namespace savedata_result {
inline constexpr std::uint32_t kBroken = 0x80110306;
inline constexpr std::uint32_t kNoSave = 0x80110307;
inline constexpr std::uint32_t kLoadParameters = 0x80110308;
inline constexpr std::uint32_t kNotDeleted = 0x80110347;
inline constexpr std::uint32_t kWriteFailed = 0x80110385;
inline constexpr std::uint32_t kSaveParameters = 0x80110388;
inline constexpr std::uint32_t kEmptySave = 0x801103C7;
}  // namespace savedata_result

// Stores stick as the dialog's memory stick (and the store's), and binds the
// four "sceUtilitySavedata" functions.
void register_savedata(HleRegistrar& registrar, const std::filesystem::path& stick);
UtilityDialogHandlers savedata_handlers();

std::string_view savedata_mode_name(std::uint32_t mode);

std::uint32_t run_request(kestle::GuestMemory& memory, std::uint32_t block);
savedata::SaveFiles request_files(const kestle::GuestMemory& memory, std::uint32_t block, const std::string& save);
std::optional<std::string> pick_save_name(const kestle::GuestMemory& memory, std::uint32_t block, bool must_exist);
std::uint32_t load_request(kestle::GuestMemory& memory, std::uint32_t block, const std::string& name);
std::uint32_t save_request(kestle::GuestMemory& memory, std::uint32_t block, const std::string& name);
std::uint32_t delete_request(kestle::GuestMemory& memory, std::uint32_t block, const std::string& name);
std::uint32_t sizes_request(kestle::GuestMemory& memory, std::uint32_t block);
// At most 20 bytes; "<>" stands for the empty name.
std::string read_save_name(const kestle::GuestMemory& memory, std::uint32_t address);
// "<n> KB", "<n> MB" or "<n> GB" into 8 bytes.
void write_size_text(kestle::GuestMemory& memory, std::uint32_t address, std::uint64_t kib);

}  // namespace zorvik
