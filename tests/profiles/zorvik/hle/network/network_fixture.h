#pragma once

// The network modules bound on a kernel with the game's NIDs, a data folder
// of the test's own for settings.ini, and the process's ad hoc client. Calls
// from the test body run with no guest thread current; calls that wait run
// on guest threads whose code is written as host functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/adhoc/adhoc_test_support.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {

using adhoc::Mac;

// The module a network function belongs to, by its name.
inline std::string module_of(std::string_view name) {
    if (name.starts_with("sceNetAdhocctl")) return "sceNetAdhocctl";
    if (name.starts_with("sceNetAdhocDiscover")) return "sceNetAdhocDiscover";
    if (name.starts_with("sceNetAdhoc")) return "sceNetAdhoc";
    if (name.starts_with("sceWlan")) return "sceWlanDrv";
    if (name.starts_with("sceUtility")) return "sceUtility";
    return "sceNet";
}

inline std::string mac_text(const Mac& mac) { return adhoc::format_mac(mac); }

// Variables that would change what these tests see, unset for the process.
inline void clear_network_environment() {
    for (const char* name : {"ZORVIK_ADHOC", "ZORVIK_ADHOC_SERVER", "ZORVIK_ADHOC_NICKNAME", "ZORVIK_ADHOC_MAC",
                             "ZORVIK_OSK_TEXT", "ZORVIK_ADHOC_PORT_OFFSET", "ZORVIK_TRACE_ADHOC"}) {
        ::unsetenv(name);
    }
}

class NetworkTest : public HleCallTest {
protected:
    static constexpr u32 own_mac_at = scratch;            // this console's MAC
    static constexpr u32 other_mac_at = scratch + 0x10;   // some other MAC
    static constexpr u32 length_at = scratch + 0x20;      // a u32 length
    static constexpr u32 out_mac_at = scratch + 0x30;
    static constexpr u32 out_port_at = scratch + 0x40;
    static constexpr u32 buffer_at = scratch + 0x1000;    // 64 KiB of room
    static constexpr u32 records_at = scratch + 0x20000;

    void SetUp() override {
        clear_network_environment();
        HleCallTest::SetUp();
        install::set_data_directory_override(data.path());
    }
    // The settings writer is done before the data folder goes.
    void TearDown() override {
        settings::wait_for_saves();
        HleCallTest::TearDown();
    }

    // Binds the 38 handlers; settings are read on first use, so a test may
    // change the environment before this.
    void bind_network(std::optional<std::string> mac = "02:00:00:00:00:01") {
        if (mac) settings::current().mac = *mac;
        HleRegistrar registrar(runtime);
        register_adhoc(registrar);
    }

    u32 net(const std::string& name, std::initializer_list<u32> args = {}) {
        return invoke(module_of(name), name, args);
    }

    // The import stub of a network function, for guest code to call.
    u32 stub_of(const std::string& name) {
        const std::string module = module_of(name);
        const u32 wanted = nid(module, name);
        for (const kestle::ImportStub& stub : kestle::import_stubs()) {
            if (stub.module == module && stub.nid == wanted) return stub.address;
        }
        ADD_FAILURE() << "no import stub for " << name;
        return 0;
    }

    // Guest code at address: a call of `name` with up to eight arguments;
    // the result is passed to `then`, which runs at address + 8.
    void guest_call(u32 address, const std::string& name, std::vector<u32> args,
                    std::function<void(Runtime&, AllegrexContext&)> then) {
        const u32 stub = stub_of(name);
        code(address, [stub, args, address](Runtime&, AllegrexContext& ctx) {
            for (std::size_t i = 0; i < args.size(); ++i) ctx.gpr[a0 + i] = args[i];
            call(ctx, stub, address + 8);
        });
        code(address + 8, std::move(then));
    }

    void put_mac(u32 address, const Mac& mac) {
        for (u32 i = 0; i < 6; ++i) runtime.memory().store8(address + i, mac[i]);
    }
    Mac mac_at(u32 address) {
        Mac mac{};
        for (u32 i = 0; i < 6; ++i) mac[i] = runtime.memory().load8(address + i);
        return mac;
    }
    u32 word(u32 address) { return runtime.memory().load32(address); }
    void set_word(u32 address, u32 value) { runtime.memory().store32(address, value); }
    void put_bytes(u32 address, const std::vector<std::uint8_t>& bytes) { runtime.memory().copy_in(address, bytes); }
    std::vector<std::uint8_t> bytes_at(u32 address, u32 size) {
        std::vector<std::uint8_t> out(size);
        runtime.memory().copy_out(address, out);
        return out;
    }

    vosk::testing::TempFolder data{"vosk-network"};
};

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 7) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31);
    return out;
}

}  // namespace zorvik::testing
