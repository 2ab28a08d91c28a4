#pragma once

// The mods layer as the rest of the program sees it: attached to the disc
// image when file IO registers, it finds DATA.BIN, reads its directory, and
// serves the archive with the user's mods, applying each change either at
// once or after the read under way has finished its file. Emulation thread
// only; nothing is locked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/io/mods_hooks.h"
#include "profiles/zorvik/mods/mod_session.h"

namespace kestle {
class Runtime;
}

namespace zorvik::mods {

// Installs the layer below as file IO's archive service; before the disc is
// attached.
void install_mods_layer();

// The Mods menu's side.
ModSession* session();
const std::vector<std::string>& problems();
std::string pending_note();

// Puts marked quest lists over bytes just read at `offset` of the served
// archive; returns `count`.
std::uint64_t key_quest_readback(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t count);

namespace layer {

// What file IO reaches through its hooks.
void attach_disc(IsoImage* disc);
std::optional<DiscRange> data_bin_on_disc();
std::uint64_t data_bin_size();
bool serving();
std::uint64_t read_data_bin(std::uint64_t offset, std::span<std::uint8_t> out);

// Carries out the memory writes of patched overlay images read to their end,
// once the image is found at its load address.
void code_loaded(kestle::Runtime& runtime);

// Whether served reads go through the view (a layout is set).
bool active();

}  // namespace layer

}  // namespace zorvik::mods
