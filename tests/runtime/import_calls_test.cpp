/*
 * Exercises how a Runtime resolves guest import calls, both by module and NID and through numbered
 * cache slots that remember the handler once found. The ImportCallsTest cases share one fixture
 * that owns a Runtime and passes its CPU context to each call, and read the outcome back from the
 * stop reason, the slot state or a counter. One case goes through the dispatcher instead, with
 * guest-style functions that hand over control by writing pc. The remaining tests cover the hook
 * setters and the call histogram. Hooks, thread identity and environment variables are set outside
 * any Runtime, so they outlast the object under test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kGetThreadId = 0x293B45B8;

// File-level because post_import captures nothing; the test that uses it must zero it first.
int g_post_import_calls = 0;
void post_import(Runtime&, AllegrexContext&) { ++g_post_import_calls; }

// An import stub as the translated code has it: a fixed slot, module and NID,
// then back to the caller unless the handler moved the thread elsewhere.
void stub_get_thread_id(Runtime& runtime, AllegrexContext& ctx) {
    const u32 return_address = ctx.gpr[31];
    // pc is set before the handler runs and not written afterwards, so a handler that stores its
    // own pc wins. Swapping the two lines would overwrite a thread switch.
    ctx.pc = return_address;
    runtime.invoke_import_cached(7, "ThreadManForUser", kGetThreadId, ctx);
}
void caller(Runtime&, AllegrexContext& ctx) {
    // The link skips the jump and its delay slot: entered at 0x08804000, this gives 0x08804008,
    // where after_call is registered.
    ctx.gpr[31] = ctx.pc + 8;
    ctx.pc = 0x0890B8E0;
}
void after_call(Runtime& runtime, AllegrexContext& ctx) {
    // The stop reason carries v0 out of the guest, so the test can check it as text.
    runtime.stop("v0=" + hex32(ctx.gpr[2]));
}

class ImportCallsTest : public ::testing::Test {
protected:
    // The hook is not part of the Runtime, so destroying the fixture would leave it installed for
    // later tests.
    void TearDown() override { set_runtime_post_import_hook(nullptr); }

    // Must stay the first member: inspect and ctx are initialised from *runtime in declaration
    // order.
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(kRam);
    RuntimeInspector inspect{*runtime};
    AllegrexContext& ctx = runtime->cpu();
};

TEST_F(ImportCallsTest, FirstCallWithoutAHandlerStops) {
    const std::pair<const char*, u32> cases[] = {
        {"ThreadManForUser", kGetThreadId},  // a name the registry knows
        {"FooLib", 0x12345678},              // one it does not
    };
    const char* reasons[] = {
        "Missing HLE import ThreadManForUser::sceKernelGetThreadId",
        "Missing HLE import FooLib::0x12345678",
    };
    for (int i = 0; i < 2; ++i) {
        runtime->run(0, 0);  // clears the stop state
        runtime->invoke_import_cached(3, cases[i].first, cases[i].second, ctx);
        EXPECT_TRUE(runtime->stopped());
        EXPECT_EQ(runtime->stop_reason(), reasons[i]);
        // A failed lookup must leave the slot empty. Both rounds use slot 3, and a filled slot
        // would no longer look at the second import's module and NID.
        EXPECT_FALSE(inspect.import_slot_filled(3));
    }
    runtime->run(0, 0);
    // The uncached route must stop with the same text as the cached one.
    runtime->invoke_import("FooLib", 0x12345678, ctx);
    EXPECT_EQ(runtime->stop_reason(), "Missing HLE import FooLib::0x12345678");

    // Registered later, the same slot fills on its next call.
    int calls = 0;
    runtime->register_hle("FooLib", 0x12345678, [&](Runtime&, AllegrexContext&) { ++calls; });
    runtime->run(0, 0);
    runtime->invoke_import_cached(3, "FooLib", 0x12345678, ctx);
    EXPECT_FALSE(runtime->stopped());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(inspect.import_slot_filled(3));
}

TEST_F(ImportCallsTest, CacheSlotsGrowOnDemandAndFollowReRegistration) {
    std::vector<std::string> calls;
    runtime->register_hle("sceCtrl", 1, [&](Runtime&, AllegrexContext&) { calls.push_back("first"); });
    EXPECT_EQ(inspect.import_cache_size(), 256u);
    runtime->invoke_import_cached(300, "sceCtrl", 1, ctx);
    // Growth goes to exactly the index plus one, so slot 300 makes 301 entries.
    EXPECT_EQ(inspect.import_cache_size(), 301u);
    EXPECT_TRUE(inspect.import_slot_filled(300));
    // 255 is the last index of the initial 256, so no growth is due; this call still runs the
    // first handler, the second "first" in the list below.
    runtime->invoke_import_cached(255, "sceCtrl", 1, ctx);
    EXPECT_EQ(inspect.import_cache_size(), 301u);

    // Replaced in place: the cached slot reaches the new handler.
    runtime->register_hle("sceCtrl", 1, [&](Runtime&, AllegrexContext&) { calls.push_back("second"); });
    runtime->invoke_import_cached(300, "sceCtrl", 1, ctx);
    runtime->invoke_import("sceCtrl", 1, ctx);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "second", "second"}));

    // A filled slot is trusted without comparing module or NID again.
    runtime->invoke_import_cached(300, "Other", 99, ctx);
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_FALSE(runtime->stopped());
}

TEST_F(ImportCallsTest, EmptyHandlerThrowsBadFunctionCall) {
    // An empty function still counts as registered, so the call reaches it and throws instead of
    // stopping with a missing import.
    runtime->register_hle("sceCtrl", 2, HleFunction());
    EXPECT_THROW(runtime->invoke_import_cached(0, "sceCtrl", 2, ctx), std::bad_function_call);
}

TEST_F(ImportCallsTest, PostImportHookRunsUnlessStopped) {
    set_runtime_post_import_hook(post_import);
    g_post_import_calls = 0;
    runtime->register_hle("M", 1, [](Runtime&, AllegrexContext&) {});
    runtime->register_hle("M", 2, [](Runtime& r, AllegrexContext&) { r.stop("handler stopped"); });
    runtime->invoke_import_cached(0, "M", 1, ctx);
    runtime->invoke_import("M", 1, ctx);
    runtime->invoke_import_cached(1, "M", 2, ctx);
    runtime->invoke_import_cached(2, "M", 3, ctx);
    // The two calls to NID 1 count, one cached and one direct. NID 2 stops the runtime in its
    // handler and NID 3 has no handler, so neither adds to the total.
    EXPECT_EQ(g_post_import_calls, 2);
}

TEST_F(ImportCallsTest, StubRoundTripThroughTheDispatcher) {
    // Leaves pc alone, so the stub's return address stands and control comes back to after_call.
    runtime->register_hle("ThreadManForUser", kGetThreadId, [](Runtime&, AllegrexContext& c) {
        c.gpr[2] = static_cast<u32>(runtime_thread_uid());
    });
    set_runtime_thread_identity(0x123, "main");
    runtime->register_function(0x08804000, caller, "recomp_unit_recomp_unit_0000");
    runtime->register_function(0x0890B8E0, stub_get_thread_id, "ThreadManForUser::0x293B45B8");
    runtime->register_function(0x08804008, after_call, "recomp_unit_recomp_unit_0000");
    // Control goes from 0x08804000 to the stub at 0x0890B8E0, then to 0x08804008, where after_call
    // ends the run.
    runtime->run(0x08804000, 10);
    EXPECT_EQ(runtime->stop_reason(), "v0=0x00000123");
    EXPECT_TRUE(inspect.import_slot_filled(7));
}

TEST(RuntimeHookSetters, StarvationAndHeartbeatIntervals) {
    auto hook = [](Runtime&, AllegrexContext&) {};
    set_runtime_starvation_hook(hook, 0);
    // An interval of zero drops the hook itself.
    EXPECT_EQ(runtime_hooks().starvation, nullptr);
    EXPECT_EQ(runtime_hooks().starvation_active_interval, 0u);
    set_runtime_starvation_hook(nullptr, 1000);
    // The requested interval is kept without a hook, but the active one stays 0; it becomes
    // nonzero only when both a hook and an interval are given.
    EXPECT_EQ(runtime_hooks().starvation_interval, 1000u);
    EXPECT_EQ(runtime_hooks().starvation_active_interval, 0u);
    set_runtime_starvation_hook(hook, 20000);
    EXPECT_EQ(runtime_hooks().starvation_active_interval, 20000u);
    // Clears the process-wide hook installed just above, so later tests run without it.
    set_runtime_starvation_hook(nullptr, 0);

    set_runtime_heartbeat_hook([](u64, u32) {}, 0);
    EXPECT_EQ(runtime_hooks().heartbeat, nullptr);

    // Chained-call observers stay on once a hook was installed.
    EXPECT_FALSE(runtime_hooks().chain_observers);
    set_runtime_pre_chained_call_hook(nullptr);
    EXPECT_FALSE(runtime_hooks().chain_observers);
    set_runtime_post_chained_call_hook([](Runtime&, AllegrexContext&, u32, u32) {});
    set_runtime_post_chained_call_hook(nullptr);
    EXPECT_TRUE(runtime_hooks().chain_observers);
}

TEST(HleHistogram, CountsSortsAndReports) {
    // Set before the Runtime is constructed, so the switch is present for its whole life.
    setenv("KESTLE_HLE_HISTOGRAM", "", 1);
    Runtime runtime(kRam);
    runtime.nids().add_all(game_import_nids());
    AllegrexContext& ctx = runtime.cpu();
    runtime.register_hle("ThreadManForUser", kGetThreadId, [](Runtime&, AllegrexContext&) {});
    runtime.register_hle("InterruptManager", 0xCA04A2B9, [](Runtime&, AllegrexContext&) {});
    for (int i = 0; i < 3; ++i) {
        runtime.invoke_import_cached(0, "ThreadManForUser", kGetThreadId, ctx);
        runtime.invoke_import_cached(1, "InterruptManager", 0xCA04A2B9, ctx);
    }
    runtime.invoke_import_cached(2, "FooLib", 0x00ABCDEF, ctx);  // missing: counted too
    // Rows run from the highest count down. The two counts of 3 tie and come out in name order,
    // although ThreadManForUser was called first.
    EXPECT_EQ(runtime.hle_histogram(),
              (std::vector<std::pair<std::string, u64>>{{"InterruptManager:0xCA04A2B9", 3},
                                                        {"ThreadManForUser:0x293B45B8", 3},
                                                        {"FooLib:0x00ABCDEF", 1}}));

    ::testing::internal::CaptureStderr();
    runtime.report_hle_histogram(25);
    // The argument limits the rows, not the totals: with 1 the header still says 3 imports and 3 +
    // 3 + 1 = 7 calls.
    runtime.report_hle_histogram(1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[hle-histogram] unique=3 calls=7\n"
              "[hle-histogram] InterruptManager:0xCA04A2B9 count=3 name=sceKernelRegisterSubIntrHandler\n"
              "[hle-histogram] ThreadManForUser:0x293B45B8 count=3 name=sceKernelGetThreadId\n"
              "[hle-histogram] FooLib:0x00ABCDEF count=1 name=unknown\n"
              "[hle-histogram] unique=3 calls=7\n"
              "[hle-histogram] InterruptManager:0xCA04A2B9 count=3 name=sceKernelRegisterSubIntrHandler\n");
    unsetenv("KESTLE_HLE_HISTOGRAM");
}

TEST(HleHistogram, OffWithoutTheSwitch) {
    // The variable may be set in the environment the tests were started from.
    unsetenv("KESTLE_HLE_HISTOGRAM");
    Runtime runtime(kRam);
    runtime.register_hle("M", 1, [](Runtime&, AllegrexContext&) {});
    runtime.invoke_import_cached(0, "M", 1, runtime.cpu());
    EXPECT_TRUE(runtime.hle_histogram().empty());
    ::testing::internal::CaptureStderr();
    runtime.report_hle_histogram(25);
    // With the switch off not even the header line is written.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kestle
