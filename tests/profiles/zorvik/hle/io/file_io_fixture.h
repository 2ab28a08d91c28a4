/*
 * Builds a throwaway host folder for each test, binds the guest file calls to it and wraps those
 * calls in short helpers. A helper puts its path or data into guest scratch memory, invokes the
 * call by name and hands back the raw result, where a set top bit means an error code. The helpers
 * share fixed scratch addresses, so a later call overwrites what an earlier one left there. SetUp
 * fills in the paths first, because bind passes the stick folder on.
 */
#pragma once

// File IO bound as at start-up: the test disc image and a memory stick in a
// fresh temporary folder, with an "outside" folder next to it that nothing
// the guest names may reach. The loader thread is current.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/guest_date_time.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {

namespace fs = std::filesystem;

// Paths have 0x800 bytes before the stat result begins, and that has another 0x800 before the data
// buffer; anything longer runs into the next area.
inline constexpr u32 path_address = scratch;
inline constexpr u32 buffer_address = scratch + 0x1000;
inline constexpr u32 stat_address = scratch + 0x800;

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream flushes and closes on return, so the text is on disk before the next guest call. The
// parent folder must exist, or nothing is written and no error shows.
inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The tuple holds references into t, so with a temporary it must be compared within the same
// expression.
inline auto date_key(const GuestDateTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); }

class FileIoTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        folder = temp.path();
        stick = folder / "ms0";
        outside = folder / "outside";
        fs::create_directories(stick);
        fs::create_directories(outside);
        write_text(outside / "secret.txt", "outside");
        k.start_loader_thread(runtime.cpu(), 0x08900000);
        bind(FIXTURE_DISC_GAME);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // register_io again: a new run's IO state.
    void bind(const fs::path& disc) {
        HleRegistrar registrar(runtime);
        register_io(registrar, disc, stick);
    }

    u32 io(const std::string& name, std::initializer_list<u32> args = {}) {
        return invoke("IoFileMgrForUser", name, args);
    }
    u32 open(const std::string& path, u32 flags = 0x1) { return io("sceIoOpen", {put_string(path_address, path), flags}); }
    u32 read(u32 fd, u32 length, u32 buffer = buffer_address) { return io("sceIoRead", {fd, buffer, length}); }
    std::string guest_bytes(u32 address, u32 length) {
        std::string text(length, '\0');
        for (u32 i = 0; i < length; ++i) {
            text[i] = static_cast<char>(runtime.memory().load8(address + i));
        }
        return text;
    }
    u32 write(u32 fd, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            runtime.memory().store8(buffer_address + static_cast<u32>(i), static_cast<kestle::u8>(text[i]));
        }
        return io("sceIoWrite", {fd, buffer_address, static_cast<u32>(text.size())});
    }
    // Everything from the position on, in chunks of the given size.
    std::string read_rest(u32 fd, u32 chunk) {
        std::string all;
        for (;;) {
            // An error code has to end the loop too, or it would be taken for a length. Eleven
            // bytes in chunks of 4 arrive as 4, 4, 3 and then 0.
            const u32 n = read(fd, chunk);
            EXPECT_LT(n, 0x80000000u) << kestle::hex32(n);
            if (n == 0 || n >= 0x80000000u) {
                return all;
            }
            all += guest_bytes(buffer_address, n);
        }
    }
    u64 lseek(u32 fd, std::int64_t offset, u32 whence) {
        // The offset travels as two words, low first, after a filler 0 that starts the pair on an
        // even argument slot; -1 becomes 0xFFFFFFFF twice.
        const auto wide = static_cast<u64>(offset);
        return invoke64("IoFileMgrForUser", "sceIoLseek",
                        {fd, 0, static_cast<u32>(wide), static_cast<u32>(wide >> 32), whence});
    }
    u32 getstat(const std::string& path) {
        return io("sceIoGetstat", {put_string(path_address, path), stat_address});
    }
    u32 stat_word(u32 offset) { return runtime.memory().load32(stat_address + offset); }
    u64 stat_size() { return u64{stat_word(8)} | (u64{stat_word(12)} << 32); }
    const OpenFile& record(u32 fd) { return io_state().files.at(fd); }

    vosk::testing::TempFolder temp;
    fs::path folder, stick, outside;
};

}  // namespace zorvik::testing
