/*
 * Follows a guest import from its stub address to its host handler: the stub table, the names
 * behind the NIDs, the registered callbacks and what a callback does to pc. The slot number ties
 * these together, as it indexes import_stubs(), picks the callback and marks the cache entry that
 * a successful lookup fills. The table tests need no runtime. The fixture tests register handlers
 * by module and NID before a stub runs, and call make_runtime() again where a case has to start
 * with empty slots.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/nid_registry.h"
#include "runtime/nid_tables.h"
#include "runtime/translated/import_stubs.h"
#include "tests/runtime/translated/program_fixture.h"

namespace kestle {
namespace {

// The stub positions from here up to kGapEnd have no import bound to them. Their words stay
// ordinary translated code of unit 65.
constexpr u32 kGapBegin = 0x0890BC88;
constexpr u32 kGapEnd = 0x0890BD60;  // one past the last unbound position

TEST(ImportStubTable, HoldsEveryStubOnceInGroups) {
    const auto stubs = import_stubs();
    ASSERT_EQ(stubs.size(), 263u);

    std::set<u32> addresses;
    for (const ImportStub& stub : stubs) {
        EXPECT_GE(stub.address, kImportStubAreaBegin) << hex32(stub.address);
        EXPECT_LT(stub.address, kImportStubAreaEnd) << hex32(stub.address);
        EXPECT_EQ((stub.address - kImportStubAreaBegin) % 8, 0u) << hex32(stub.address);
        EXPECT_TRUE(stub.address < kGapBegin || stub.address >= kGapEnd) << hex32(stub.address);
        addresses.insert(stub.address);
    }
    // The set drops duplicates, so this proves 263 different addresses. The checks in the loop
    // leave 290 - 27 = 263 possible positions, so each position outside the gap holds exactly one
    // stub.
    EXPECT_EQ(addresses.size(), 263u);
    // 290 positions: the 263 stubs and the 27 unbound ones between them.
    EXPECT_EQ((kImportStubAreaEnd - kImportStubAreaBegin) / 8, 290u);
    EXPECT_EQ((kGapEnd - kGapBegin) / 8, 27u);

    // Groups: runs of one module at consecutive stubs, in slot order.
    struct Group {
        std::string module;
        u32 first;
        u32 count;
    };
    std::vector<Group> groups;
    for (const ImportStub& stub : stubs) {
        // A group goes on only if both the module and the address fit. The first group, 3 stubs
        // from 0x0890B8E0, would continue at 0x0890B8F8, but the stub there belongs to
        // IoFileMgrForUser and opens group 2.
        if (!groups.empty() && groups.back().module == stub.module &&
            groups.back().first + 8 * groups.back().count == stub.address) {
            ++groups.back().count;
        } else {
            groups.push_back({std::string(stub.module), stub.address, 1});
        }
    }
    // Slot order is not address order: group 10 lies at 0x0890C100 and group 11 back at
    // 0x0890BC20. A slot therefore cannot be computed from an address.
    const std::vector<std::pair<u32, u32>> expected = {
        {0x0890B8E0, 3},  {0x0890B8F8, 10}, {0x0890B948, 2},  {0x0890B958, 2},  {0x0890B968, 7},
        {0x0890B9A0, 3},  {0x0890B9B8, 6},  {0x0890B9E8, 38}, {0x0890BB18, 8},  {0x0890C100, 3},
        {0x0890BC20, 12}, {0x0890BC08, 2},  {0x0890BBF0, 3},  {0x0890BD60, 9},  {0x0890C030, 26},
        {0x0890BBA8, 9},  {0x0890C118, 4},  {0x0890BDA8, 24}, {0x0890C028, 1},  {0x0890BB58, 10},
        {0x0890C138, 19}, {0x0890BE68, 15}, {0x0890BFF8, 4},  {0x0890C1D0, 2},  {0x0890BF08, 8},
        {0x0890BF48, 6},  {0x0890BF78, 16}, {0x0890C020, 1},  {0x0890C018, 1},  {0x0890BC18, 1},
        {0x0890BEE0, 5},  {0x0890BC80, 1},  {0x0890C1E0, 2},
    };
    ASSERT_EQ(groups.size(), 33u);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].first, expected[i].first) << "group " << i + 1;
        EXPECT_EQ(groups[i].count, expected[i].second) << "group " << i + 1;
    }
    // One module can own several groups: ten stubs from 0x0890B8F8 on and a single one at
    // 0x0890BC80, just before the gap.
    EXPECT_EQ(groups[1].module, "IoFileMgrForUser");
    EXPECT_EQ(groups[31].module, "IoFileMgrForUser");
}

TEST(ImportStubTable, NidsComeFromTheRegistryRecords) {
    NidRegistry registry;
    registry.add_all(game_import_nids());
    u32 unnamed = 0;
    for (const ImportStub& stub : import_stubs()) {
        if (!registry.resolve(std::string(stub.module), stub.nid)) {
            ++unnamed;
        }
    }
    // The imports that the tables know only by NID.
    EXPECT_EQ(unnamed, 3u);

    const struct {
        u32 slot;
        const char* name;
    } named[] = {
        {0, "sceKernelRegisterSubIntrHandler"},
        {21, "sceKernelStopUnloadSelfModuleWithStatus"},  // a NID that is not the name's hash
        {108, "__sceSasSetADSR"},
        {260, "sceIoMkdir"},
        {262, "sceSslInit"},
    };
    for (const auto& n : named) {
        const ImportStub& stub = import_stubs()[n.slot];
        EXPECT_EQ(registry.resolve(std::string(stub.module), stub.nid), std::optional<std::string>(n.name));
    }
}

using ImportStubsTest = ProgramTest;

TEST_F(ImportStubsTest, RegistrationNamesAtSampleAddresses) {
    // The registered name holds the NID in hex even where the registry knows the function, as for
    // slot 21. Slot 13 is the first stub of the third group, after 3 + 10 others.
    const struct {
        u32 address;
        u32 slot;
        const char* name;
    } cases[] = {
        {0x0890B8E0, 0, "InterruptManager::0xCA04A2B9"},
        {0x0890B948, 13, "Kernel_Library::0x092968F4"},
        {0x0890B988, 21, "ModuleMgrForUser::0x8F2DF740"},
        {0x0890C030, 108, "sceSasCore::0x019B25EB"},
        {0x0890C1E8, 262, "sceSsl::0x957ECBE2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import_stubs()[c.slot].address, c.address);
        EXPECT_EQ(import_stub_name(import_stubs()[c.slot]), c.name);
        EXPECT_EQ(inspect().entry_name(c.address), std::optional<std::string>(c.name));
        EXPECT_EQ(runtime->function_at(c.address), import_stub_callback(c.slot));
    }
    // 263 is the first slot past the table and gives null.
    EXPECT_EQ(import_stub_callback(263), nullptr);
}

TEST_F(ImportStubsTest, StubsOverrideTheirUnitsWordByWord) {
    const RuntimeInspector inspector = inspect();
    EXPECT_TRUE(inspector.unit_overridden(65));
    EXPECT_TRUE(inspector.unit_overridden(66));
    EXPECT_FALSE(inspector.unit_overridden(0));
    EXPECT_EQ(inspector.unit_at(0x08804000), recomp_unit_0000);

    std::set<u32> stub_addresses;
    for (const ImportStub& stub : import_stubs()) {
        stub_addresses.insert(stub.address);
    }
    std::set<RecompiledFunction> callbacks;
    for (u32 a = main_module_unit_base(65); a < kMainModuleEnd; a += 4) {
        // An overridden unit is not found as a whole at any of its words, not even those without a
        // stub; function_at has to decide word by word.
        EXPECT_EQ(inspector.unit_at(a), nullptr) << hex32(a);
        const RecompiledFunction f = runtime->function_at(a);
        if (stub_addresses.count(a) != 0) {
            EXPECT_NE(f, recomp_unit_0065);
            EXPECT_NE(f, recomp_unit_0066);
            // Without a chainable entry, a chained call cannot run the translated JR ra in place
            // of the import callback.
            EXPECT_EQ(inspector.chainable_at(a), nullptr) << hex32(a);
            callbacks.insert(f);
        } else {
            EXPECT_EQ(f, a < main_module_unit_base(66) ? recomp_unit_0065 : recomp_unit_0066) << hex32(a);
        }
    }
    // One callback of its own per stub.
    EXPECT_EQ(callbacks.size(), 263u);
    EXPECT_TRUE(inspector.tables_consistent());
}

// Handlers that do what system software may do to the calling thread.
u32 g_handler_calls = 0;
void writes_v0(Runtime&, AllegrexContext& ctx) {
    ++g_handler_calls;
    ctx.gpr[2] = 0x1234;
}
// Changes ra so that a test can tell whether the callback took the return address before or after
// the handler ran.
void writes_v0_and_ra(Runtime&, AllegrexContext& ctx) {
    ++g_handler_calls;
    ctx.gpr[2] = 0x1234;
    ctx.gpr[31] = 0xDEAD0000;
}
void sets_pc(Runtime&, AllegrexContext& ctx) { ctx.pc = 0x08900000; }
void switches_thread(Runtime&, AllegrexContext&) { set_runtime_thread_identity(runtime_thread_uid() + 1, "t"); }
// Ends on the uid it began with, so only the switch count shows that other threads ran in between.
void switches_away_and_back(Runtime&, AllegrexContext&) {
    const int uid = runtime_thread_uid();
    set_runtime_thread_identity(uid + 1, "other");
    set_runtime_thread_identity(uid, "same");
}
void stops(Runtime& rt, AllegrexContext&) { rt.stop("game exited"); }

TEST_F(ImportStubsTest, CallbackReturnsToTheCallerOnlyAfterAPlainReturn) {
    struct Case {
        const char* what;
        void (*handler)(Runtime&, AllegrexContext&);
        u32 pc_after;
    };
    constexpr u32 kStub = 0x0890B948;  // Kernel_Library::0x092968F4, slot 13
    constexpr u32 kRa = 0x08804100;
    // The callback moves pc to the caller only if the handler left pc at the stub, no thread
    // switch happened and the run was not stopped. It uses the ra from before the handler, so
    // 0xDEAD0000 never reaches pc.
    const Case cases[] = {
        {"plain return", writes_v0, kRa},
        {"handler rewrites ra", writes_v0_and_ra, kRa},
        {"handler sets pc", sets_pc, 0x08900000},
        {"thread switch", switches_thread, kStub},
        {"switch away and back", switches_away_and_back, kStub},
        {"run stopped", stops, kStub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_runtime();
        runtime->register_hle("Kernel_Library", 0x092968F4, c.handler);
        ctx().pc = kStub;
        ctx().gpr[31] = kRa;
        import_stub_callback(13)(*runtime, ctx());
        EXPECT_EQ(ctx().pc, c.pc_after);
        // The slot is filled by finding the handler, whatever the handler then does.
        EXPECT_TRUE(inspect().import_slot_filled(13));
    }
}

TEST_F(ImportStubsTest, MissingHandlerStopsTheRun) {
    ctx().pc = 0x0890B948;
    ctx().gpr[31] = 0x08804100;
    import_stub_callback(13)(*runtime, ctx());
    EXPECT_EQ(runtime->stop_reason(), "Missing HLE import Kernel_Library::0x092968F4");
    EXPECT_EQ(ctx().pc, 0x0890B948u);
    // A failed lookup leaves the slot empty.
    EXPECT_FALSE(inspect().import_slot_filled(13));

    // With the game's import names known, the message names the function.
    make_runtime();
    // Knowing the names changes the message only; the import still has no handler and the run
    // stops as before.
    runtime->nids().add_all(game_import_nids());
    ctx().pc = 0x0890B948;
    import_stub_callback(13)(*runtime, ctx());
    EXPECT_EQ(runtime->stop_reason(), "Missing HLE import Kernel_Library::sceKernelCpuSuspendIntr");
}

TEST_F(ImportStubsTest, GuestCallThroughAStubContinuesAfterTheCall) {
    runtime->register_hle("Kernel_Library", 0x092968F4, writes_v0_and_ra);
    g_handler_calls = 0;
    // jal stub; addiu a1, a1, 7 (delay); addu s2, v0, zero; j exit
    run_program(0x088040A0);
    // The jal leaves unit 0 with pc at the stub, so the loop dispatches the stub itself. The
    // callback then sets pc to 0x088040A0 + 8, past the delay slot, and the unit is entered again
    // there.
    EXPECT_EQ(dispatch_pcs(), (std::vector<u32>{0x088040A0, 0x0890B948, 0x088040A8, kGuestExit}));
    EXPECT_EQ(g_handler_calls, 1u);
    EXPECT_EQ(ctx().gpr[5], 7u);  // the delay slot ran before the stub
    EXPECT_EQ(ctx().gpr[18], 0x1234u);
    EXPECT_EQ(ctx().gpr[31], 0xDEAD0000u);  // the handler's ra stays, but did not steer the return
}

TEST_F(ImportStubsTest, EveryStubPassesItsOwnSlotModuleAndNid) {
    // Being static, the pointer is usable in the handlers without a capture. It points at a local
    // of this test, so no handler may run after the body ends. The module and NID are captured by
    // value because they are locals of the loop.
    static std::vector<std::pair<std::string, u32>>* seen = nullptr;
    std::vector<std::pair<std::string, u32>> log;
    seen = &log;
    for (const ImportStub& stub : import_stubs()) {
        const std::string module(stub.module);
        const u32 nid = stub.nid;
        runtime->register_hle(module, nid, [module, nid](Runtime&, AllegrexContext&) { seen->emplace_back(module, nid); });
    }
    for (u32 slot = 0; slot < 263; ++slot) {
        EXPECT_FALSE(inspect().import_slot_filled(slot));
        ctx().pc = import_stubs()[slot].address;
        ctx().gpr[31] = 0x08804100;
        runtime->function_at(import_stubs()[slot].address)(*runtime, ctx());
        // Exactly one handler ran for this stub. The assertion also has to stop the test before
        // back() is used on an empty log.
        ASSERT_EQ(log.size(), slot + 1);
        EXPECT_EQ(log.back().first, import_stubs()[slot].module);
        EXPECT_EQ(log.back().second, import_stubs()[slot].nid);
        EXPECT_TRUE(inspect().import_slot_filled(slot));
        EXPECT_EQ(ctx().pc, 0x08804100u);
    }
    EXPECT_EQ(inspect().import_cache_size(), 263u);
}

TEST_F(ImportStubsTest, UnboundPositionsReturnAtOnce) {
    for (u32 a = kGapBegin; a < kGapEnd; a += 8) {
        SCOPED_TRACE(hex32(a));
        make_runtime();
        g_dispatches.clear();
        EXPECT_EQ(inspect().entry_name(a), std::optional<std::string>("recomp_unit_recomp_unit_0065"));
        ctx().gpr[2] = 0x55;
        run_program(a);
        // The translated JR ra goes straight to the exit. No import callback is dispatched, and v0
        // keeps its value.
        EXPECT_EQ(dispatch_pcs(), (std::vector<u32>{a, kGuestExit}));
        EXPECT_EQ(ctx().gpr[2], 0x55u);
    }
}

TEST(ImportStubRegistration, WithoutUnitsRegistersOnlyTheStubs) {
    Runtime runtime(kRamSize);
    // With an empty unit list, nothing lies under the stubs. A gap position, which otherwise
    // belongs to unit 65, then has no function.
    register_generated_functions(runtime, {});
    EXPECT_EQ(runtime.function_count(), 263u);
    EXPECT_EQ(RuntimeInspector(runtime).unit_size(), 0u);
    for (u32 slot = 0; slot < 263; ++slot) {
        EXPECT_EQ(runtime.function_at(import_stubs()[slot].address), import_stub_callback(slot));
    }
    EXPECT_FALSE(runtime.has_function(kGapBegin));
}

}  // namespace
}  // namespace kestle
