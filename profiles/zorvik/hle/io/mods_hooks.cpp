/*
 * Keeps one service object and forwards each call to its matching member. Each forwarder tests the
 * member first, because calling an empty std::function throws; without it the answer is nothing,
 * nullopt, 0 or false.
 */
#include "profiles/zorvik/hle/io/mods_hooks.h"

#include <utility>

namespace zorvik::mods {

namespace {

// Built empty on first use, so a call made before any install still finds a valid object.
DiscArchiveService& installed() {
    static DiscArchiveService service;
    return service;
}

}  // namespace

// Members left empty in the new service also clear the ones installed before.
void install_disc_archive_service(DiscArchiveService service) { installed() = std::move(service); }

void attach_disc(IsoImage* disc) {
    const DiscArchiveService& s = installed();
    if (s.attach_disc) {
        s.attach_disc(disc);
    }
}

std::optional<DiscRange> data_bin_on_disc() {
    const DiscArchiveService& s = installed();
    return s.data_bin_on_disc ? s.data_bin_on_disc() : std::nullopt;
}

std::uint64_t data_bin_size() {
    const DiscArchiveService& s = installed();
    return s.data_bin_size ? s.data_bin_size() : 0;
}

bool serving() {
    const DiscArchiveService& s = installed();
    return s.serving && s.serving();
}

std::uint64_t read_data_bin(std::uint64_t offset, std::span<std::uint8_t> out) {
    const DiscArchiveService& s = installed();
    return s.read_data_bin ? s.read_data_bin(offset, out) : 0;
}

void code_loaded(kestle::Runtime& runtime) {
    const DiscArchiveService& s = installed();
    if (s.code_loaded) {
        s.code_loaded(runtime);
    }
}

}  // namespace zorvik::mods
