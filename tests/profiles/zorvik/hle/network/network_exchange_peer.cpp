// One console of the two-process exchange: a runtime with the kernel, the
// network modules and a scripted guest thread that joins a group through
// the netconf dialog and trades datagrams and a stream with the other
// console through the server on 127.0.0.1.
//
//   network_exchange_peer <a|b> <server port> <data folder>
//
// Console "a" listens and echoes; console "b" pings and connects. Exit code
// 0 when the script ran to its end, 1 with a "[exchange] " line otherwise.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/wire.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/hle/kernel/thread_manager.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/nid_tables.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/import_stubs.h"

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;

// Plays one console of the exchange as a state machine driven by guest calls. main() sets up the
// settings, kernel and modules, then starts a guest thread at script_address, where a host
// function enters the Script. Each entry checks the result of the last call, points the registers
// at the next import stub and returns; the stub's return address leads back to the script. Steps 0
// to 6 are shared, 10 to 17 belong to a, 20 to 25 to b, and 30 to 33 close down both. The run ends
// through rt.stop(), and main() turns the stop reason into the exit code.
constexpr u32 script_address = 0x08A80000;
constexpr u32 main_gp = 0x08A10000;
constexpr u32 image_end = 0x08A01234;
// Guest data.
constexpr u32 own_mac_at = 0x08B00000, other_mac_at = 0x08B00010, length_at = 0x08B00020;
constexpr u32 from_mac_at = 0x08B00030, from_port_at = 0x08B00040;
constexpr u32 netconf_block = 0x08B00400, netconf_adhoc = 0x08B00500;
// The two areas are 0x10000 bytes apart, so the 5000 stream bytes of one cannot run into the
// other.
constexpr u32 buffer_at = 0x08B10000, received_at = 0x08B20000;
constexpr u32 stream_bytes = 5000;
// 20 seconds in microseconds, the limit for the blocking calls.
constexpr u32 wait_us = 20'000'000;
constexpr u32 a_pdp_port = 100, a_ptp_port = 200, b_pdp_port = 300, b_ptp_port = 400;

const zorvik::adhoc::Mac mac_a{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
const zorvik::adhoc::Mac mac_b{0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};

// Both consoles compute the same bytes, so either can check what it received. The i / 251 term
// keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is 1792 + 1, which
// is 1 after the cut to eight bits. A block lost or doubled therefore shows.
std::vector<std::uint8_t> stream_pattern() {
    std::vector<std::uint8_t> out(stream_bytes);
    for (u32 i = 0; i < stream_bytes; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return out;
}

// The scripted guest: one guest function that every call returns to. Each
// entry reads the previous call's v0 and makes the next call.
class Script {
public:
    Script(Runtime& runtime, bool listener) : rt(runtime), a(listener) {}

    // On entry, step names the call whose result is now in v0; step 0 has no earlier call and
    // ignores it. A case ends by setting up one further call or by stopping the runtime.
    void enter(AllegrexContext& ctx) {
        const u32 r = ctx.gpr[2];
        kestle::GuestMemory& m = rt.memory();
        switch (step) {
        case 0: return call(ctx, 1, "sceNetAdhocInit", {});
        case 1:
            if (!expect(r, 0, "sceNetAdhocInit")) return;
            return call(ctx, 2, "sceNetAdhocctlInit", {0x2000, 0x30, 0});
        case 2:
            if (!expect(r, 0, "sceNetAdhocctlInit")) return;
            m.store32(netconf_block + 48, 2);
            m.store32(netconf_block + 52, netconf_adhoc);
            put_text(netconf_adhoc, "VOSKX");
            m.store32(netconf_adhoc + 8, 10);
            return call(ctx, 3, "sceUtilityNetconfInitStart", {netconf_block});
        case 3:
            if (!expect(r, 0, "sceUtilityNetconfInitStart")) return;
            return call(ctx, 4, "sceUtilityNetconfGetStatus", {});
        case 4:  // poll the dialog every 10 ms until it has finished
            if (r == 3) {
                // The result word is read only once the status is 3, when the dialog has written
                // it.
                if (!expect(m.load32(netconf_block + 28), 0, "the netconf result")) return;
                return call(ctx, 6, "sceNetAdhocPdpCreate", {own_mac_at, a ? a_pdp_port : b_pdp_port, 8192, 0});
            }
            // 2000 polls with 10 ms between them allow about 20 seconds.
            if (++polls > 2000) return fail("the netconf dialog never finished");
            return call(ctx, 5, "sceKernelDelayThread", {10000});
        case 5: return call(ctx, 4, "sceUtilityNetconfGetStatus", {});
        case 6:
            // Ids are positive; 0 and values with the top bit set, which are error codes, are both
            // refused.
            if (r == 0 || r >= 0x80000000u) return fail("sceNetAdhocPdpCreate gave " + kestle::hex32(r));
            pdp = r;
            // a opens its listener before it reads the ping. b connects only after the pong, so
            // the listener is there by then.
            if (a) return call(ctx, 10, "sceNetAdhocPtpListen", {own_mac_at, a_ptp_port, 8192, 0, 0, 1, 0});
            // The counter served the dialog and now counts b's repeated pings.
            polls = 0;
            return send_ping(ctx);
        // ---- a: answer the ping, accept the stream, echo it ----
        case 10:
            if (r == 0 || r >= 0x80000000u) return fail("sceNetAdhocPtpListen gave " + kestle::hex32(r));
            listener = r;
            // The length word goes both ways: the room in the buffer before the call, the bytes
            // received after it. It has to be set again before each receive.
            m.store32(length_at, 2048);
            return call(ctx, 11, "sceNetAdhocPdpRecv",
                        {pdp, from_mac_at, from_port_at, received_at, length_at, wait_us, 0});
        case 11:
            if (!expect(r, 0, "sceNetAdhocPdpRecv") || !expect_text("ping from b")) return;
            put_text(buffer_at, "pong from a");
            // The answer goes to the address and port the receive stored, not to fixed ones. The
            // text is 11 bytes, sent without its terminator.
            return call(ctx, 12, "sceNetAdhocPdpSend",
                        {pdp, from_mac_at, m.load16(from_port_at), buffer_at, 11, 0, 0});
        case 12:
            if (!expect(r, 0, "sceNetAdhocPdpSend")) return;
            return call(ctx, 13, "sceNetAdhocPtpAccept", {listener, from_mac_at, from_port_at, wait_us, 0});
        case 13:
            if (r == 0 || r >= 0x80000000u) return fail("sceNetAdhocPtpAccept gave " + kestle::hex32(r));
            stream = r;
            return receive(ctx, 14);
        case 14:
            if (!take_received(r)) return;
            // One receive may bring only part of the stream, so the step repeats until all 5000
            // bytes are in.
            if (got < stream_bytes) return receive(ctx, 14);
            sent = 0;
            return send(ctx, 15);
        case 15:
            if (!expect(r, 0, "sceNetAdhocPtpSend")) return;
            // The length word now holds what this call accepted, which may be less than was
            // offered. Adding the offered size instead would skip bytes.
            sent += m.load32(length_at);
            if (sent < stream_bytes) return send(ctx, 15);
            return call(ctx, 16, "sceNetAdhocPtpFlush", {stream, wait_us, 0});
        case 16:
            // b may have read the echo and closed before this flush: the
            // stream is then already disconnected.
            if (r != 0x8041070Cu && !expect(r, 0, "sceNetAdhocPtpFlush")) return;
            m.store32(length_at, 16);
            // Waits until the other console closes its end.
            return call(ctx, 17, "sceNetAdhocPtpRecv", {stream, buffer_at, length_at, wait_us, 0});
        case 17:
            // Here the disconnect code is the wanted result. It means b has closed, which b does
            // only after reading the whole echo, so a's own close cannot cut the echo short.
            if (!expect(r, 0x8041070C, "sceNetAdhocPtpRecv after the close")) return;
            return finish_up(ctx);
        // ---- b: ping until answered, connect, send, read the echo ----
        case 20:
            if (!expect(r, 0, "sceNetAdhocPdpSend")) return;
            m.store32(length_at, 2048);
            return call(ctx, 21, "sceNetAdhocPdpRecv",
                        {pdp, from_mac_at, from_port_at, received_at, length_at, 200000, 0});
        case 21:
            // No datagram came within 200000 microseconds. a may not have had its port open when
            // the ping was sent, so b sends it again, up to about 20 seconds in all.
            if (r == 0x80410715u) {
                if (++polls > 100) return fail("no answer to the ping");
                return send_ping(ctx);
            }
            if (!expect(r, 0, "sceNetAdhocPdpRecv") || !expect_text("pong from a")) return;
            return call(ctx, 22, "sceNetAdhocPtpOpen",
                        {own_mac_at, b_ptp_port, other_mac_at, a_ptp_port, 8192, 200000, 50, 0});
        case 22:
            if (r == 0 || r >= 0x80000000u) return fail("sceNetAdhocPtpOpen gave " + kestle::hex32(r));
            stream = r;
            return call(ctx, 23, "sceNetAdhocPtpConnect", {stream, wait_us, 0});
        case 23:
            if (!expect(r, 0, "sceNetAdhocPtpConnect")) return;
            m.copy_in(buffer_at, stream_pattern());
            sent = 0;
            return send(ctx, 24);
        case 24:
            if (!expect(r, 0, "sceNetAdhocPtpSend")) return;
            sent += m.load32(length_at);
            if (sent < stream_bytes) return send(ctx, 24);
            return receive(ctx, 25);
        case 25:
            if (!take_received(r)) return;
            if (got < stream_bytes) return receive(ctx, 25);
            return finish_up(ctx);
        // ---- both ----
        case 30: return call(ctx, 31, "sceNetAdhocPdpDelete", {pdp, 0});
        case 31: return call(ctx, 32, "sceNetAdhocctlTerm", {});
        case 32: return call(ctx, 33, "sceNetAdhocTerm", {});
        case 33:
            if (!expect(r, 0, "sceNetAdhocTerm")) return;
            rt.stop("exchange done");
            return;
        default: return fail("unknown step " + std::to_string(step));
        }
    }

    bool failed = false;

private:
    // Follows the guest calling convention: up to eight arguments in registers 4 to 11, the return
    // address in 31. Unused argument registers are cleared so no value from an earlier call
    // reaches the function. sceNetAdhocPtpOpen uses all eight; a ninth argument would be dropped.
    void call(AllegrexContext& ctx, int next, const std::string& name, std::vector<u32> args) {
        step = next;
        for (std::size_t i = 0; i < 8; ++i) ctx.gpr[4 + i] = i < args.size() ? args[i] : 0;
        ctx.gpr[31] = script_address;
        ctx.pc = stub_of(name);
    }

    void send_ping(AllegrexContext& ctx) {
        put_text(buffer_at, "ping from b");
        call(ctx, 20, "sceNetAdhocPdpSend", {pdp, other_mac_at, a_pdp_port, buffer_at, 11, 0, 0});
    }

    // Asks for what is still missing and places it behind what has come. After 2048 bytes, for
    // example, it asks for 2952 at received_at + 2048.
    void receive(AllegrexContext& ctx, int next) {
        rt.memory().store32(length_at, stream_bytes - got);
        call(ctx, next, "sceNetAdhocPtpRecv", {stream, received_at + got, length_at, wait_us, 0});
    }

    // Offers the unsent rest of the buffer, in the same way as receive().
    void send(AllegrexContext& ctx, int next) {
        rt.memory().store32(length_at, stream_bytes - sent);
        call(ctx, next, "sceNetAdhocPtpSend", {stream, buffer_at + sent, length_at, wait_us, 0});
    }

    // A stream receive's result; once whole, the bytes are checked.
    bool take_received(u32 r) {
        if (!expect(r, 0, "sceNetAdhocPtpRecv")) return false;
        got += rt.memory().load32(length_at);
        // A partial stream is a success too; the caller sees from got that it must receive again.
        if (got < stream_bytes) return true;
        std::vector<std::uint8_t> bytes(stream_bytes);
        rt.memory().copy_out(received_at, bytes);
        if (bytes != stream_pattern()) {
            fail("the stream's bytes differ");
            return false;
        }
        if (!a) std::cout << "[exchange] b read the echo of " << stream_bytes << " bytes\n";
        if (a) {
            // a echoes the bytes it really received, so b's check covers both directions.
            rt.memory().copy_in(buffer_at, bytes);
            std::cout << "[exchange] a read " << stream_bytes << " stream bytes\n";
        }
        return true;
    }

    void finish_up(AllegrexContext& ctx) {
        call(ctx, 30, "sceNetAdhocPtpClose", {stream, 0});
    }

    bool expect(u32 got_value, u32 wanted, const std::string& what) {
        if (got_value == wanted) return true;
        fail(what + " gave " + kestle::hex32(got_value) + ", not " + kestle::hex32(wanted));
        return false;
    }

    bool expect_text(const std::string& wanted) {
        const std::string text = rt.memory().read_c_string(received_at, 64);
        // The length is compared as well as the text, because the datagram carries no terminator
        // to mark its end.
        if (text == wanted && rt.memory().load32(length_at) == wanted.size()) {
            // The parent test searches the output for this exact wording, as it does for the
            // stream lines in take_received().
            std::cout << "[exchange] " << (a ? "a" : "b") << " got \"" << text << "\"\n";
            return true;
        }
        fail("received \"" + text + "\" instead of \"" + wanted + "\"");
        return false;
    }

    // Stops the runtime but returns to its caller, so a step must return at once after a failure
    // and set up no further call.
    void fail(const std::string& why) {
        failed = true;
        std::cerr << "[exchange] " << (a ? "a" : "b") << ": " << why << "\n";
        rt.stop("exchange failed");
    }

    void put_text(u32 address, const std::string& text) {
        // Runs one past the text to store the terminator: 12 bytes for an 11-letter ping.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            rt.memory().store8(address + static_cast<u32>(i), i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        }
    }

    // Goes from the name to its module and NID, then to the stub with the same pair. A name
    // without a stub cannot be called, so the process ends with exit code 1.
    u32 stub_of(const std::string& name) {
        for (const kestle::NidSymbol& s : rt.nids().all()) {
            if (s.name != name) continue;
            for (const kestle::ImportStub& stub : kestle::import_stubs()) {
                if (stub.module == s.module && stub.nid == s.nid) return stub.address;
            }
        }
        std::cerr << "[exchange] no import stub for " << name << "\n";
        std::exit(1);
    }

    Runtime& rt;
    bool a;
    int step = 0;
    int polls = 0;
    u32 pdp = 0, listener = 0, stream = 0;
    u32 got = 0, sent = 0;
};

// The registered guest function is a plain function without a place for an object, so it finds the
// script through this pointer. It must be set before the runtime runs.
Script* running_script = nullptr;

void run_script(Runtime&, AllegrexContext& ctx) { running_script->enter(ctx); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "a" && std::string(argv[1]) != "b")) {
        std::cerr << "usage: network_exchange_peer <a|b> <server port> <data folder>\n";
        // A wrong command line gives 2, apart from the 1 of a failed exchange.
        return 2;
    }
    const bool a = std::string(argv[1]) == "a";
    // Comes before the first use of the settings, so that each console works in its own folder.
    zorvik::install::set_data_directory_override(argv[3]);
    zorvik::settings::Settings& s = zorvik::settings::current();
    s.adhoc = true;
    s.server = std::string("127.0.0.1:") + argv[2];
    s.mac = zorvik::adhoc::format_mac(a ? mac_a : mac_b);
    s.nickname = a ? "console a" : "console b";

    Runtime runtime{32u * 1024 * 1024};
    runtime.nids().add_all(kestle::game_import_nids());
    zorvik::Kernel& k = zorvik::kernel();
    k.install(runtime, main_gp, image_end);
    kestle::register_import_stubs(runtime);
    zorvik::HleRegistrar registrar(runtime);
    zorvik::register_threadman(registrar);
    zorvik::register_adhoc(registrar);

    Script script(runtime, a);
    running_script = &script;
    runtime.register_function(script_address, &run_script, "exchange_script");
    // The network calls take guest pointers to addresses, so both are laid out in guest memory
    // first. The pair is swapped for b, which lets one script serve both roles.
    for (u32 i = 0; i < 6; ++i) {
        runtime.memory().store8(own_mac_at + i, (a ? mac_a : mac_b)[i]);
        runtime.memory().store8(other_mac_at + i, (a ? mac_b : mac_a)[i]);
    }

    int code = 0;
    try {
        // The guest thread starts at the script itself, so the first entry finds step 0.
        k.start_loader_thread(runtime.cpu(), script_address);
        runtime.run(runtime.cpu().pc, 10'000'000);
        // A failed script has already printed its reason. Any other stop, such as one that came
        // before step 33, counts as a failure too and is reported here.
        if (script.failed) code = 1;
        else if (runtime.stop_reason() != "exchange done") {
            std::cerr << "[exchange] " << argv[1] << ": stopped: " << runtime.stop_reason() << "\n";
            code = 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "[exchange] " << argv[1] << ": " << e.what() << "\n";
        code = 1;
    }
    // Reached after a normal end and after a caught exception alike.
    zorvik::adhoc_shutdown();  // as the program ends
    if (code == 0) std::cout << "[exchange] " << argv[1] << " done\n";
    return code;
}
