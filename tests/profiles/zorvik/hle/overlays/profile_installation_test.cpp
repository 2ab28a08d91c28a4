/*
 * Installs the profile over a small fixture executable and checks what gets bound, what the first
 * thread receives and what is printed. Host functions registered at guest addresses play the
 * guest: one at the entry records its registers, then one at after_calls makes the scripted import
 * calls in turn through run_stub. These functions capture nothing, so they reach the test through
 * the static stub map, entry_state() and the pointer current. A test calls script_entry, then
 * install, then run. The last two tests need no fixture and check the kernel modules' bindings and
 * the memory stick path.
 */
#include "profiles/zorvik/hle/profile_installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "profiles/zorvik/hle/system_services.h"
#include "profiles/zorvik/hle/kernel/thread_manager.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/real_clock.h"
#include "runtime/error.h"
#include "runtime/executable_image.h"
#include "runtime/nid_tables.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/overlays/overlay_test_support.h"

namespace zorvik::testing {
namespace {

using ::testing::HasSubstr;

constexpr u32 load_base = 0x08804000;
// Planted in ra for each scripted call, so control comes back here after a stub; it also shows up
// as ra in the logged stub line.
constexpr u32 after_calls = 0x08A00100;

// What the game's translated import stubs do: hand the call to the handler
// bound for the import, then return to the caller.
struct StubCall {
    std::string module;
    u32 nid;
};
// Keyed by stub address, because run_stub knows nothing but the pc it was entered at. Each SetUp
// writes the entries again.
std::map<u32, StubCall>& stub_calls() {
    static std::map<u32, StubCall> calls;
    return calls;
}
void run_stub(Runtime& rt, AllegrexContext& ctx) {
    // Both registers are read before the handler runs, since a handler may change them.
    const u32 stub = ctx.pc;
    const u32 return_to = ctx.gpr[ra];
    const StubCall& call = stub_calls().at(stub);
    rt.invoke_import(call.module, call.nid, ctx);
    // A handler that stops the run or moves pc itself keeps its choice. Returning to the caller
    // regardless would undo a switch to other guest code.
    if (!rt.stopped() && ctx.pc == stub) {
        ctx.pc = return_to;
    }
}

// What the first thread saw at the executable's entry.
struct EntryState {
    u32 a0 = 0;
    u32 a1 = 0;
    std::string boot_bytes;
    int thread = 0;
};
EntryState& entry_state() {
    static EntryState state;
    return state;
}

class ProfileInstallationTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        // Real time only moves when the kernel sleeps on it.
        set_real_clock({[this] { return fake_now; }, [this](RealTime deadline) { fake_now = std::max(fake_now, deadline); }});
        // An existing but empty folder gives a corpus count of 0, whatever overlay libraries the
        // machine holds elsewhere.
        fs::create_directories(folder / "overlays_empty");
        ::setenv("ZORVIK_OVERLAY_DIR", (folder / "overlays_empty").c_str(), 1);
        ::unsetenv("ZORVIK_STRICT_HLE");
        // As the program entry does right after building the runtime.
        runtime.nids().add_all(kestle::game_import_nids());
        paths.memory_stick = folder / "ms0";
        fs::create_directories(paths.memory_stick);
        // Loading has to come before the scan below, which reads the module information and
        // imports from guest memory, not from the file.
        image.load_and_relocate(runtime.memory(), load_base);
        for (const kestle::PspImport& import : image.scan_imports(runtime.memory(), *image.find_module_info(runtime.memory(), load_base))) {
            // Two stubs may carry the same NID; each gets its own entry and its own place in
            // stubs, so a test can call either one.
            stub_calls()[import.stub] = {import.module, import.nid};
            stubs.push_back(import.stub);
        }
    }

    // Installs with the output captured; stdout is returned.
    std::string install() {
        ::testing::internal::CaptureStdout();
        try {
            install_profile(runtime, image, paths);
        } catch (...) {
            // The capture must end here too: Google Test allows one stdout capture at a time, so
            // an open one would break the next. Printing the text again keeps it visible beside
            // the failure.
            std::cout << ::testing::internal::GetCapturedStdout();
            throw;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    // Guest code at the executable's entry: notes what the first thread
    // starts with, then calls each stub in turn with a0 = the call's number.
    void script_entry(std::vector<u32> calls) {
        runtime.register_function(load_base, [](Runtime& rt, AllegrexContext& ctx) {
            EntryState& s = entry_state();
            s.a0 = ctx.gpr[a0];
            s.a1 = ctx.gpr[5];
            // The count is fixed at the 32 characters of the path plus its terminator. Taking it
            // from a0 would let a wrong a0 change the bytes as well and blur the two checks.
            for (u32 i = 0; i < 33; ++i) {
                s.boot_bytes.push_back(static_cast<char>(rt.memory().load8(ctx.gpr[5] + i)));
            }
            s.thread = kernel().current_uid();
            // Enters the call loop by a plain jump, so the first result recorded there is whatever
            // v0 held at the start, not a stub's answer. results therefore has one entry more than
            // the calls that returned.
            ctx.pc = after_calls;
        }, "test_entry");
        script = std::move(calls);
        for (const u32 stub : stubs) {
            runtime.register_function(stub, &run_stub, "test_stub");
        }
        runtime.register_function(after_calls, [](Runtime&, AllegrexContext& ctx) {
            ProfileInstallationTest* self = current;
            self->results.push_back(ctx.gpr[v0]);
            // Once the script is used up, jumping to return_address ends the run with the stop
            // reason "returned". An empty script gets here on the first visit.
            if (self->next_call == self->script.size()) {
                ctx.pc = return_address;
                return;
            }
            // The number is taken before next_call advances, so the first call gets 0x100 and the
            // fourth 0x103. A logged a0 thus tells which call produced the line.
            ctx.gpr[a0] = 0x100 + self->next_call;
            ctx.gpr[ra] = after_calls;
            ctx.pc = self->script[self->next_call++];
        }, "test_calls");
        current = this;
    }

    // Starts at the pc the CPU already holds, so install() has to come first to set up the first
    // thread.
    void run() { runtime.run(runtime.cpu().pc, 1000); }

    // Lets the captureless function at after_calls find the running test. script_entry sets it
    // again for each test that runs guest code, so it does not point at an earlier, destroyed
    // fixture.
    static inline ProfileInstallationTest* current = nullptr;
    RealTime fake_now = RealTime{} + std::chrono::hours(1);
    // Google Test builds a new fixture object per test, so the image is read afresh and not
    // relocated twice, and the lists below start empty.
    kestle::Elf32Image image = kestle::Elf32Image::from_file(FIXTURE_PROFILE_BOOT);
    ProfilePaths paths;
    // Stub addresses in import order: sceDmacMemcpy, sceUtilityOskInitStart,
    // FixtureModule 0x12345678 twice, sceKernelExitGame.
    std::vector<u32> stubs;
    std::vector<u32> script;
    std::size_t next_call = 0;
    std::vector<u32> results;
};

std::smatch summary_of(const std::string& out) {
    // Groups 1 to 3 are the total, implemented and stub counts. Group 4 matches in strict mode
    // alone, so its matched flag tells the mode. Without a summary line the result is empty, which
    // callers test before reading groups.
    static const std::regex line(R"(HLE imports: (\d+) total, (\d+) implemented, (\d+) logging stubs( \(strict mode\))?\n)");
    std::smatch match;
    std::regex_search(out, match, line);
    return match;
}
// The match points into the text: a temporary would leave it dangling.
std::smatch summary_of(const std::string&&) = delete;

TEST_F(ProfileInstallationTest, StartsTheFirstThreadWithTheBootPath) {
    script_entry({});
    const std::string out = install();
    EXPECT_THAT(out, HasSubstr("Overlay corpora: 0 from "));
    const std::smatch summary = summary_of(out);
    ASSERT_FALSE(summary.empty()) << out;
    // The total counts import entries, so the NID imported twice counts twice. Of the five, the
    // DMA copy and the exit call are bound, which leaves three logging stubs.
    EXPECT_EQ(summary[1], "5");
    EXPECT_EQ(summary[3], "3");
    EXPECT_FALSE(summary[4].matched);
    // Everything bound, including functions the executable does not import.
    EXPECT_GT(std::stoul(summary[2]), 40u);
    // The overlay hook is installed even though no corpus was found.
    EXPECT_EQ(kestle::runtime_hooks().missing_function, &overlay_missing_function_hook);

    run();
    EXPECT_EQ(runtime.stop_reason(), "returned");
    const EntryState& s = entry_state();
    EXPECT_EQ(s.a0, 33u);
    EXPECT_EQ(s.a1, 0x08100000u);
    // The explicit length 33 keeps the terminator in the comparison; built from the literal alone,
    // the string would stop at 32 characters.
    EXPECT_EQ(s.boot_bytes, std::string("disc0:/PSP_GAME/SYSDIR/EBOOT.BIN\0", 33));
    ASSERT_NE(kernel().find_thread(s.thread), nullptr);
    EXPECT_EQ(kernel().find_thread(s.thread)->name, "module_start");
}

TEST_F(ProfileInstallationTest, UnboundImportsGetLoggingStubsThatSpeakOnce) {
    script_entry({stubs[2], stubs[2], stubs[3], stubs[1], stubs[0], stubs[4]});
    install();
    ::testing::internal::CaptureStderr();
    run();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = lines_of(errors);
    // One NID imported twice is counted twice, but the runtime holds one
    // handler per function: it speaks once for both stubs.
    ASSERT_EQ(lines.size(), 2u) << errors;
    // a1 still holds the boot path's address from the entry, because the script sets just a0 and
    // ra before a call.
    EXPECT_EQ(lines[0], "[hle-stub] FixtureModule::0x12345678 a0=0x00000100 a1=0x08100000 a2=0x00000000 "
                        "a3=0x00000000 ra=0x08A00100");
    // 0x103 marks the fourth call, so the second and third calls, to the same function, printed
    // nothing.
    EXPECT_THAT(lines[1], ::testing::StartsWith("[hle-stub] sceUtility::sceUtilityOskInitStart a0=0x00000103 "));
    // Every stub answers 0, the bound DMA copy says nothing, and the game's
    // exit stops the run with its text.
    ASSERT_EQ(results.size(), 6u);
    // The first entry dates from before the first call and has no fixed value, so it is compared
    // with itself. Five answers follow; the sixth call exits and never comes back to record one.
    EXPECT_EQ(results, (std::vector<u32>{results[0], 0, 0, 0, 0, 0}));
    EXPECT_EQ(runtime.stop_reason(), "guest called sceKernelExitGame");
}

// The variable is set before install(), whose summary already reports the mode. SetUp clears it
// again, so the other fixture tests run in normal mode.
TEST_F(ProfileInstallationTest, StrictModeLeavesUnboundImportsUnbound) {
    ::setenv("ZORVIK_STRICT_HLE", "", 1);
    script_entry({stubs[2]});
    const std::string out = install();
    const std::smatch summary = summary_of(out);
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary[3], "0");
    EXPECT_TRUE(summary[4].matched);
    ::testing::internal::CaptureStderr();
    run();
    (void)::testing::internal::GetCapturedStderr();
    // The run ends at the call itself, where normal mode would have answered 0 and gone on.
    EXPECT_EQ(runtime.stop_reason(), "Missing HLE import FixtureModule::0x12345678");
}

TEST_F(ProfileInstallationTest, ModulesOfOtherLibrariesPlugIn) {
    fs::path utility_folder;
    // These callbacks hold references to locals of this test, so they may be called only while its
    // body runs, as install() below does. They must be in place before that call.
    profile_modules().register_utility = [&](HleRegistrar& registrar, const fs::path& memory_stick) {
        utility_folder = memory_stick;
        // Added by name, while the guest calls by NID: the answer 0x0515 at the end shows that
        // both lead to the same handler.
        registrar.add("sceUtility", "sceUtilityOskInitStart",
                      [](Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, 0x0515); });
    };
    std::vector<std::string> order;
    profile_modules().register_media = [&](HleRegistrar&) { order.push_back("media"); };
    profile_modules().register_font = [&](HleRegistrar&) { order.push_back("font"); };
    profile_modules().register_adhoc = [&](HleRegistrar&) { order.push_back("adhoc"); };
    script_entry({stubs[1]});
    const std::string out = install();
    const std::smatch summary = summary_of(out);
    ASSERT_FALSE(summary.empty());
    // Binding the keyboard call takes one stub off the usual three; the two imports of 0x12345678
    // remain.
    EXPECT_EQ(summary[3], "2");
    EXPECT_EQ(utility_folder, paths.memory_stick);
    EXPECT_EQ(order, (std::vector<std::string>{"media", "font", "adhoc"}));
    run();
    EXPECT_EQ(results.back(), 0x0515u);
}

TEST_F(ProfileInstallationTest, AnExecutableWithoutModuleInformationIsRefused) {
    // The refusal has to come before anything is registered, so a failed installation leaves the
    // runtime and the global hooks as they were.
    kestle::Elf32Image plain = kestle::Elf32Image::from_file(FIXTURE_SMOKE_ELF);
    try {
        install_profile(runtime, plain, paths);
        ADD_FAILURE() << "no error";
    } catch (const kestle::Error& error) {
        EXPECT_EQ(std::string(error.what()), "PSP module info not found in executable");
    }
    // Nothing was installed.
    EXPECT_EQ(kestle::runtime_hooks().missing_function, nullptr);
    EXPECT_FALSE(runtime.has_function(Kernel::thread_exit_address));
}

// Every function the game imports from the kernel's own modules has a
// handler: none of them falls to a logging stub that answers 0 and does
// nothing.
TEST(KernelModuleBindings, EveryGameImportOfTheKernelModulesIsBound) {
    kestle::Runtime runtime(0x2000000);
    // The NID table is filled before the registrations, which may name functions by their text
    // names.
    runtime.nids().add_all(kestle::game_import_nids());
    kernel().install(runtime, 0x08A10000, 0x08A00000);
    // Limited to the modules that the four register functions below must cover. Others, such as
    // sceUtility, are bound elsewhere and would be reported here wrongly.
    const std::set<std::string> kernel_modules = {
        "IoFileMgrForUser", "InterruptManager", "Kernel_Library",   "LoadExecForUser", "ModuleMgrForUser",
        "StdioForUser",     "SysMemUserForUser", "ThreadManForUser", "UtilsForUser",    "sceDmac",
        "sceSuspendForUser", "sceUmdUser"};
    HleRegistrar registrar(runtime);
    register_threadman(registrar);
    register_sysmem(registrar);
    register_io(registrar, "", ::testing::TempDir());
    register_system(registrar);
    std::vector<std::string> unbound;
    for (const kestle::NidRecord& record : kestle::game_import_nids()) {
        if (kernel_modules.count(record.module) != 0 && !registrar.bound(record.module, record.nid)) {
            // Gathers the missing names instead of stopping at the first, so one failure lists
            // them all.
            unbound.push_back(std::string(record.module) + "::" + record.name);
        }
    }
    EXPECT_EQ(unbound, std::vector<std::string>{});
}

TEST(MemoryStickDirectoryTest, IsTheMs0FolderOfTheGameFolder) {
    EXPECT_EQ(memory_stick_directory("/games/hunter"), fs::path("/games/hunter/ms0"));
}

}  // namespace
}  // namespace zorvik::testing
