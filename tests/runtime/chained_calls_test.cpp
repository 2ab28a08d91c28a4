#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {
namespace {

constexpr u32 kRam = 0x2000000;
constexpr u32 kUnitBase = 0x08804000;
constexpr u32 kUnit1 = 0x08808000;

// What the fake translated code saw when it was entered.
struct Entered {
    const char* how;
    u32 index;
    u32 pc;
    u32 depth;
    bool own_view;
};

std::vector<Entered> g_entered;
GuestMemory::AotFastView* g_caller_view = nullptr;
Runtime* g_runtime = nullptr;

u32 depth_now() { return RuntimeInspector(*g_runtime).chain_depth(); }

void unit_entry(Runtime&, AllegrexContext& ctx, u16 index, GuestMemory::AotFastView& view) {
    g_entered.push_back({"entry", index, ctx.pc, depth_now(), &view != g_caller_view});
}
void unit_wrapper(Runtime&, AllegrexContext& ctx) {
    g_entered.push_back({"wrapper", 0, ctx.pc, depth_now(), false});
}
void host_code(Runtime&, AllegrexContext& ctx) { g_entered.push_back({"host", 0, ctx.pc, depth_now(), false}); }
// A unit that the pc does not lie in.
void misplaced_entry(Runtime&, AllegrexContext& ctx, u16 index, GuestMemory::AotFastView&) {
    g_entered.push_back({"misplaced", index, ctx.pc, depth_now(), false});
}

// Calls itself through the direct path until a call fails; records each result.
std::vector<std::pair<bool, u32>> g_results;
void recursive_entry(Runtime& rt, AllegrexContext& ctx, u16, GuestMemory::AotFastView& view) {
    const bool ok = rt.invoke_chained_direct<recursive_entry, 1, 1, kUnit1>(ctx, &view);
    g_results.emplace_back(ok, ctx.pc);
}

// The same through a call by address: the target is the context's pc.
std::vector<u32> g_entry_depths;
void recursive_by_address(Runtime& rt, AllegrexContext& ctx, u16, GuestMemory::AotFastView& view) {
    g_entry_depths.push_back(depth_now());
    ctx.pc = kUnit1;
    const bool ok = rt.invoke_chained_call(ctx, &view);
    g_results.emplace_back(ok, ctx.pc);
}

int g_next_uid = 100;
void switches_thread(Runtime&, AllegrexContext&) { set_runtime_thread_identity(g_next_uid++, "other"); }
void switches_away_and_back(Runtime&, AllegrexContext&) {
    const int uid = runtime_thread_uid();
    set_runtime_thread_identity(uid + 1, "other");
    set_runtime_thread_identity(uid, "same");
}
void switching_entry(Runtime& rt, AllegrexContext& ctx, u16, GuestMemory::AotFastView&) {
    switches_thread(rt, ctx);
}
void throwing_entry(Runtime&, AllegrexContext&, u16, GuestMemory::AotFastView&) { throw Error("fault"); }

std::vector<std::string> g_hook_log;
void pre_hook(Runtime&, AllegrexContext&, u32 pc, u32 depth) {
    g_hook_log.push_back("pre " + hex32(pc) + " " + std::to_string(depth));
}
void post_hook(Runtime&, AllegrexContext&, u32 pc, u32 depth) {
    g_hook_log.push_back("post " + hex32(pc) + " " + std::to_string(depth));
}

class ChainedCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_entered.clear();
        g_results.clear();
        g_hook_log.clear();
        observers_before = runtime_hooks().chain_observers;
        make_runtime();
    }
    void TearDown() override {
        set_runtime_starvation_hook(nullptr, 0);
        set_runtime_pre_chained_call_hook(nullptr);
        set_runtime_post_chained_call_hook(nullptr);
        // Once set, observers stay on for the process; the next test finds
        // the flag as this one did.
        detail::g_runtime_hooks.chain_observers = observers_before;
    }
    bool observers_before = false;
    void make_runtime() {
        runtime = std::make_unique<Runtime>(kRam);
        g_runtime = runtime.get();
        fast_view.emplace(runtime->memory().aot_fast_view());
        g_caller_view = view();
    }
    // Units 0 and 1 with their words registered as translated code.
    void register_units(UnitEntry entry1 = unit_entry) {
        runtime->register_generated_unit(0, kUnitBase, 0x4000, unit_wrapper, unit_entry);
        runtime->register_generated_unit(1, kUnit1, 0x4000, unit_wrapper, entry1);
        for (u32 a = kUnitBase; a < kUnit1 + 0x40; a += 4) {
            runtime->register_function(a, unit_wrapper, "recomp_unit_test");
        }
    }
    AllegrexContext& ctx() { return runtime->cpu(); }
    u32 depth() const { return RuntimeInspector(*runtime).chain_depth(); }

    GuestMemory::AotFastView* view() { return &*fast_view; }

    std::unique_ptr<Runtime> runtime;
    std::optional<GuestMemory::AotFastView> fast_view;
};

TEST_F(ChainedCallsTest, DirectCallEntersTheTargetSlotWithoutTouchingPc) {
    register_units();
    ctx().pc = 0x12345678;
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), view())));
    // Without a view of its own the runtime builds one for the callee.
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), nullptr)));
    ASSERT_EQ(g_entered.size(), 2u);
    for (const Entered& e : g_entered) {
        EXPECT_STREQ(e.how, "entry");
        EXPECT_EQ(e.index, 5u);
        EXPECT_EQ(e.pc, 0x12345678u);
        EXPECT_EQ(e.depth, 1u);
    }
    EXPECT_FALSE(g_entered[0].own_view);
    EXPECT_TRUE(g_entered[1].own_view);
    EXPECT_EQ(depth(), 0u);
}

TEST_F(ChainedCallsTest, DepthLimitComesFromTheEnvironment) {
    struct Case {
        const char* chain_depth;
        bool no_chain;
        u32 limit;
    };
    const Case cases[] = {
        {nullptr, false, 48}, {"5", false, 5},     {"0x10", false, 16}, {"4096", false, 4096},
        {"4097", false, 48},  {"12ab", false, 48}, {"", false, 48},     {"5", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chain_depth ? c.chain_depth : "(unset)") + (c.no_chain ? " no-chain" : ""));
        if (c.chain_depth != nullptr) {
            setenv("KESTLE_CHAIN_DEPTH", c.chain_depth, 1);
        } else {
            unsetenv("KESTLE_CHAIN_DEPTH");
        }
        if (c.no_chain) {
            setenv("KESTLE_NO_CHAIN", "", 1);
        } else {
            unsetenv("KESTLE_NO_CHAIN");
        }
        make_runtime();
        register_units(recursive_entry);
        g_results.clear();
        ctx().pc = 0;

        const bool outer = runtime->invoke_chained_direct<recursive_entry, 1, 1, kUnit1>(ctx(), view());
        // The call made at the limit fails with pc at its target; every
        // enclosing call returns normally and the depth is back to zero.
        ASSERT_EQ(g_results.size(), std::size_t{c.limit});
        EXPECT_EQ(outer, c.limit != 0);
        if (c.limit != 0) {
            EXPECT_EQ(g_results.front(), std::make_pair(false, kUnit1));
            for (std::size_t i = 1; i < g_results.size(); ++i) {
                EXPECT_TRUE(g_results[i].first);
            }
        }
        EXPECT_EQ(ctx().pc, kUnit1);
        EXPECT_EQ(depth(), 0u);
    }
    unsetenv("KESTLE_CHAIN_DEPTH");
    unsetenv("KESTLE_NO_CHAIN");
}

TEST_F(ChainedCallsTest, CallsByAddressStopAtTheSameDepthLimit) {
    setenv("KESTLE_CHAIN_DEPTH", "3", 1);
    make_runtime();
    register_units(recursive_by_address);
    g_results.clear();
    g_entry_depths.clear();
    ctx().pc = kUnit1;
    EXPECT_TRUE(runtime->invoke_chained_call(ctx(), view()));
    // Three nested entries; the fourth call is refused at the limit.
    EXPECT_EQ(g_entry_depths, (std::vector<u32>{1, 2, 3}));
    ASSERT_EQ(g_results.size(), 3u);
    EXPECT_EQ(g_results[0], std::make_pair(false, kUnit1));
    EXPECT_TRUE(g_results[1].first);
    EXPECT_TRUE(g_results[2].first);
    EXPECT_EQ(depth(), 0u);
    unsetenv("KESTLE_CHAIN_DEPTH");
}

// Translated code of the main module calls through a register with
// invoke_chained_register, which keeps the common case inline: whatever the
// target, the environment and the observers, it must do exactly what
// invoke_chained_call does.
TEST_F(ChainedCallsTest, CallsByRegisterGoAsCallsByAddress) {
    enum class Setup { none, overridden, switching, starving, observed };
    struct Case {
        const char* name;
        u32 pc;
        const char* env;  // set while the runtime is made
        Setup setup;
    };
    const Case cases[] = {
        {"into another unit", kUnit1 + 8, nullptr, Setup::none},
        {"uncached alias", 0x40000000u | (kUnit1 + 8), nullptr, Setup::none},
        {"kernel alias", 0x80000000u | (kUnit1 + 8), nullptr, Setup::none},
        {"below the units", 0x08800000, nullptr, Setup::none},
        {"past the units", kUnitBase + 512 * 0x4000, nullptr, Setup::none},
        {"overridden unit", kUnit1 + 8, nullptr, Setup::overridden},
        {"counted", kUnit1 + 8, "KESTLE_REPORT_DISPATCH_COUNT", Setup::none},
        {"no chain", kUnit1 + 8, "KESTLE_NO_CHAIN", Setup::none},
        {"thread switch in the callee", kUnit1 + 8, nullptr, Setup::switching},
        {"starvation boundary", kUnit1 + 8, nullptr, Setup::starving},
        // Last: the observers flag stays set once a hook was installed.
        {"observed", kUnit1 + 8, nullptr, Setup::observed},
    };
    struct Trace {
        std::vector<bool> results;
        std::vector<std::string> entered;
        u32 pc = 0;
        u32 depth = 0;
        u64 chained_calls = 0;
        u64 work = 0;
        std::vector<std::string> hooks;
        bool operator==(const Trace&) const = default;
    };
    static int boundaries = 0;
    auto run = [&](const Case& c, bool by_register) {
        if (c.env != nullptr) setenv(c.env, "", 1);
        make_runtime();
        if (c.env != nullptr) unsetenv(c.env);
        register_units(c.setup == Setup::switching ? switching_entry : unit_entry);
        if (c.setup == Setup::overridden) runtime->register_function(kUnit1 + 4, host_code, "game_hook");
        if (c.setup == Setup::starving) {
            boundaries = 0;
            set_runtime_starvation_hook([](Runtime&, AllegrexContext&) { ++boundaries; }, 3);
        }
        if (c.setup == Setup::observed) set_runtime_pre_chained_call_hook(pre_hook);
        g_entered.clear();
        g_hook_log.clear();
        Trace t;
        for (int i = 0; i < 4; ++i) {
            ctx().pc = c.pc;
            t.results.push_back(by_register ? runtime->invoke_chained_register(ctx(), *view())
                                            : runtime->invoke_chained_call(ctx(), view()));
        }
        for (const Entered& e : g_entered) {
            t.entered.push_back(std::string(e.how) + " " + std::to_string(e.index) + " " + hex32(e.pc) + " " +
                                std::to_string(e.depth) + (e.own_view ? " own view" : ""));
        }
        t.pc = ctx().pc;
        t.depth = depth();
        t.chained_calls = RuntimeInspector(*runtime).chained_calls();
        t.work = RuntimeInspector(*runtime).work_since_boundary();
        t.hooks = g_hook_log;
        if (c.setup == Setup::starving) t.hooks.push_back(std::to_string(boundaries) + " boundaries");
        set_runtime_starvation_hook(nullptr, 0);
        set_runtime_pre_chained_call_hook(nullptr);
        return t;
    };
    // The flag is process-wide; the tests after this one find it as it was.
    const bool observers_before = runtime_hooks().chain_observers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup != Setup::observed) detail::g_runtime_hooks.chain_observers = false;
        const Trace by_address = run(c, false);
        if (c.setup != Setup::observed) detail::g_runtime_hooks.chain_observers = false;
        const Trace by_register = run(c, true);
        EXPECT_TRUE(by_register == by_address);
        EXPECT_EQ(by_register.results, by_address.results);
        EXPECT_EQ(by_register.entered, by_address.entered);
        EXPECT_EQ(by_register.pc, by_address.pc);
        EXPECT_EQ(by_register.depth, 0u);
        EXPECT_EQ(by_register.chained_calls, by_address.chained_calls);
        EXPECT_EQ(by_register.work, by_address.work);
        EXPECT_EQ(by_register.hooks, by_address.hooks);
        // The cases show what they are named for.
        if (c.env != nullptr && std::string(c.env) == "KESTLE_REPORT_DISPATCH_COUNT") {
            EXPECT_EQ(by_register.chained_calls, 4u);
        }
        if (c.setup == Setup::starving) {
            EXPECT_EQ(by_register.hooks.back(), "1 boundaries");
        }
        if (c.setup == Setup::observed) {
            EXPECT_EQ(by_register.hooks.size(), 4u);
        }
        if (c.setup == Setup::switching) {
            EXPECT_EQ(by_register.results, std::vector<bool>(4, false));
        }
    }
    detail::g_runtime_hooks.chain_observers = observers_before;
}

// A callee that goes on where the test says, as a guest function returns.
u32 g_return_to = 0;
void returning_entry(Runtime&, AllegrexContext& ctx, u16 index, GuestMemory::AotFastView& view) {
    g_entered.push_back({"entry", index, ctx.gpr[31], depth_now(), &view != g_caller_view});
    ctx.pc = g_return_to;
}
void switching_returning_entry(Runtime& rt, AllegrexContext& ctx, u16 index, GuestMemory::AotFastView& view) {
    returning_entry(rt, ctx, index, view);
    switches_thread(rt, ctx);
}

// A guest call into another unit whose link the call writes, from a frame
// of runtime, context and view, does what the site's own link and the
// outlined call with its test of the return do: whatever the callee's
// return, the target, the environment and the observers.
TEST_F(ChainedCallsTest, LinkedCallsGoAsTheLinkAndTheCallAtTheSite) {
    enum class Setup { none, overridden, switching, starving, observed, no_view };
    struct Case {
        const char* name;
        u32 return_to;
        const char* env;  // set while the runtime is made
        Setup setup;
    };
    constexpr u32 kRet = kUnitBase + 8;
    const Case cases[] = {
        {"returns to its call", kRet, nullptr, Setup::none},
        {"returns elsewhere", kRet + 4, nullptr, Setup::none},
        {"overridden unit", kRet, nullptr, Setup::overridden},
        {"target overridden", kRet, nullptr, Setup::overridden},
        {"counted", kRet, "KESTLE_REPORT_DISPATCH_COUNT", Setup::none},
        {"no chain", kRet, "KESTLE_NO_CHAIN", Setup::none},
        // The call makes its own view.
        {"no view", kRet, nullptr, Setup::no_view},
        {"thread switch in the callee", kRet, nullptr, Setup::switching},
        {"starvation boundary", kRet, nullptr, Setup::starving},
        // Last: the observers flag stays set once a hook was installed.
        {"observed", kRet, nullptr, Setup::observed},
    };
    struct Trace {
        std::vector<bool> results;
        std::vector<std::string> entered;
        u32 pc = 0;
        u32 ra = 0;
        u32 depth = 0;
        u64 chained_calls = 0;
        u64 work = 0;
        std::vector<std::string> hooks;
        bool operator==(const Trace&) const = default;
    };
    static int boundaries = 0;
    auto run = [&](const Case& c, std::size_t case_index, bool linked) {
        if (c.env != nullptr) setenv(c.env, "", 1);
        make_runtime();
        if (c.env != nullptr) unsetenv(c.env);
        register_units(c.setup == Setup::switching ? switching_returning_entry : returning_entry);
        const u32 hooked = std::string(c.name) == "target overridden" ? kUnit1 + 16 : kUnit1 + 4;
        if (c.setup == Setup::overridden) runtime->register_function(hooked, host_code, "game_hook");
        if (c.setup == Setup::starving) {
            boundaries = 0;
            set_runtime_starvation_hook([](Runtime&, AllegrexContext&) { ++boundaries; }, 3);
        }
        if (c.setup == Setup::observed) set_runtime_pre_chained_call_hook(pre_hook);
        g_entered.clear();
        g_hook_log.clear();
        g_return_to = c.return_to;
        GuestMemory::AotFastView* const caller_view = c.setup == Setup::no_view ? nullptr : view();
        const Runtime::ChainFrame frame{runtime.get(), &ctx(), caller_view};
        Trace t;
        for (int i = 0; i < 4; ++i) {
            ctx().pc = 0x12340000u + static_cast<u32>(case_index);
            ctx().gpr[31] = 0;
            if (linked) {
                t.results.push_back(Runtime::invoke_chained_direct_linked<returning_entry, 1, 5, kUnit1 + 16>(frame, kRet));
            } else {
                ctx().gpr[31] = kRet;
                t.results.push_back(
                    runtime->invoke_chained_direct_outlined<returning_entry, 1, 5, kUnit1 + 16>(ctx(), caller_view) &&
                    ctx().pc == kRet);
            }
        }
        for (const Entered& e : g_entered) {
            t.entered.push_back(std::string(e.how) + " " + std::to_string(e.index) + " " + hex32(e.pc) + " " +
                                std::to_string(e.depth) + (e.own_view ? " own view" : ""));
        }
        t.pc = ctx().pc;
        t.ra = ctx().gpr[31];
        t.depth = depth();
        t.chained_calls = RuntimeInspector(*runtime).chained_calls();
        t.work = RuntimeInspector(*runtime).work_since_boundary();
        t.hooks = g_hook_log;
        if (c.setup == Setup::starving) t.hooks.push_back(std::to_string(boundaries) + " boundaries");
        set_runtime_starvation_hook(nullptr, 0);
        set_runtime_pre_chained_call_hook(nullptr);
        return t;
    };
    // The flag is process-wide; the tests after this one find it as it was,
    // however this one ends.
    struct RestoreObservers {
        bool before = runtime_hooks().chain_observers;
        ~RestoreObservers() { detail::g_runtime_hooks.chain_observers = before; }
    } restore_observers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.setup != Setup::observed) detail::g_runtime_hooks.chain_observers = false;
        const Trace at_site = run(c, i, false);
        if (c.setup != Setup::observed) detail::g_runtime_hooks.chain_observers = false;
        const Trace linked = run(c, i, true);
        EXPECT_EQ(linked.results, at_site.results);
        EXPECT_EQ(linked.entered, at_site.entered);
        EXPECT_EQ(linked.pc, at_site.pc);
        EXPECT_EQ(linked.ra, kRet);
        EXPECT_EQ(linked.depth, 0u);
        EXPECT_EQ(linked.chained_calls, at_site.chained_calls);
        EXPECT_EQ(linked.work, at_site.work);
        EXPECT_EQ(linked.hooks, at_site.hooks);
        EXPECT_TRUE(linked == at_site);
        // The cases show what they are named for.
        // A switch made by system software shows in pc alone (this callee
        // goes home all the same); in a unit with host code the word's own
        // function runs, here one that leaves pc at the target.
        const bool home = c.return_to == kRet && c.setup != Setup::overridden && std::string(c.name) != "no chain";
        if (c.setup != Setup::starving && c.setup != Setup::observed && std::string(c.name) != "counted") {
            EXPECT_EQ(linked.results, std::vector<bool>(4, home));
        }
        if (std::string(c.name) == "returns to its call" || std::string(c.name) == "returns elsewhere") {
            // The callee saw the link written before it ran.
            ASSERT_EQ(linked.entered.size(), 4u);
            EXPECT_EQ(linked.entered[0], "entry 5 " + hex32(kRet) + " 1");
        }
        if (std::string(c.name) == "no chain") {
            EXPECT_TRUE(linked.entered.empty());
        }
        if (c.setup == Setup::no_view) {
            ASSERT_EQ(linked.entered.size(), 4u);
            EXPECT_EQ(linked.entered[0], "entry 5 " + hex32(kRet) + " 1 own view");
        }
        if (std::string(c.name) == "counted") {
            EXPECT_EQ(linked.chained_calls, 4u);
        }
        if (c.setup == Setup::starving) {
            EXPECT_EQ(linked.hooks.back(), "1 boundaries");
        }
        if (c.setup == Setup::observed) {
            EXPECT_EQ(linked.hooks.size(), 4u);
        }
    }
}


TEST_F(ChainedCallsTest, ChainedCallFindsItsTarget) {
    register_units();
    runtime->register_function(0x08A00000, unit_wrapper, "recomp_unit_overlay_0001");
    runtime->register_function(0x08A00010, host_code, "zorvik_idle");
    // The first word past the last of the 512 unit slots, with the first
    // unit overridden: past the slots lie the units' other records, which a
    // lookup that ran off the slots would take for an entry.
    constexpr u32 kPastUnits = kUnitBase + 512 * 0x4000;
    runtime->register_function(kPastUnits, unit_wrapper, "recomp_unit_overlay_0002");
    runtime->register_function(kUnitBase + 0x10, host_code, "Kernel_Library::0x092968F4");
    struct Case {
        u32 pc;
        bool with_view;
        bool result;
        const char* how;  // null: nothing is called
    };
    const Case cases[] = {
        {kUnit1 + 8, true, true, "entry"},         // unit: its entry at the context's pc
        {kUnit1 + 8, false, true, "wrapper"},      // no view: the wrapper
        {0x88808008, true, true, "entry"},         // kernel-segment alias, same unit
        {0x08A00000, true, true, "wrapper"},       // a chainable word outside every unit
        {kPastUnits, true, true, "wrapper"},       // the same just past the last unit slot
        {kPastUnits - 4, true, false, nullptr},    // the last slot's last word, nothing registered
        {0x08A00010, true, false, nullptr},        // host code is never chained into
        {0x08A00002, true, false, nullptr},        // unaligned
        {0x08A00020, true, false, nullptr},        // nothing registered
        {0x0A000000, true, false, nullptr},        // beyond the tables
        {0x00001000, true, false, nullptr},        // below the tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.pc));
        g_entered.clear();
        ctx().pc = c.pc;
        EXPECT_EQ(runtime->invoke_chained_call(ctx(), c.with_view ? view() : nullptr), c.result);
        EXPECT_EQ(ctx().pc, c.pc);
        if (c.how == nullptr) {
            EXPECT_TRUE(g_entered.empty());
        } else {
            ASSERT_EQ(g_entered.size(), 1u);
            EXPECT_STREQ(g_entered[0].how, c.how);
            EXPECT_EQ(g_entered[0].index, 0u);
            EXPECT_EQ(g_entered[0].depth, 1u);
        }
        EXPECT_EQ(depth(), 0u);
    }
}

// Units the shift-and-table lookup does not find (a size that is no power of
// two, a unit without an entry) are still entered, by the looked-up way, and
// a direct call into them still takes the target's slot.
TEST_F(ChainedCallsTest, CallsReachUnitsOfEveryGeometry) {
    struct Case {
        u32 unit_size;
        UnitEntry entry;
        const char* by_address;  // what a call through a register runs
        const char* direct;      // what a direct call runs
    };
    // Units of 0x2000 and 0x8000 bytes: the inline path of calls through a
    // register, which finds units of 0x4000 by a fixed shift, must not pick
    // unit 0 (misplaced) for the word at 0x2008 into the units.
    const Case cases[] = {
        {0x4000, unit_entry, "entry", "entry"},
        {0x3000, unit_entry, "entry", "entry"},
        {0x2000, unit_entry, "entry", "entry"},
        {0x8000, unit_entry, "entry", "entry"},
        {0x4000, nullptr, "wrapper", "entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit_size);
        make_runtime();
        const u32 base1 = kUnitBase + c.unit_size;
        runtime->register_generated_unit(0, kUnitBase, c.unit_size, unit_wrapper, misplaced_entry);
        runtime->register_generated_unit(1, base1, c.unit_size, unit_wrapper, c.entry);
        g_entered.clear();
        ctx().pc = base1 + 8;
        EXPECT_TRUE(runtime->invoke_chained_call(ctx(), view()));
        // The template's entry argument is what a direct call enters,
        // whatever the unit table holds.
        EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 3, kUnit1 + 8>(ctx(), view())));
        ctx().pc = base1 + 8;
        EXPECT_TRUE(runtime->invoke_chained_register(ctx(), *view()));
        ASSERT_EQ(g_entered.size(), 3u);
        EXPECT_STREQ(g_entered[2].how, c.by_address);
        EXPECT_EQ(g_entered[2].pc, base1 + 8);
        EXPECT_EQ(g_entered[2].depth, 1u);
        EXPECT_STREQ(g_entered[0].how, c.by_address);
        EXPECT_EQ(g_entered[0].pc, base1 + 8);
        EXPECT_EQ(g_entered[0].depth, 1u);
        EXPECT_STREQ(g_entered[1].how, c.direct);
        EXPECT_EQ(g_entered[1].index, 3u);
        EXPECT_EQ(depth(), 0u);
    }
}

TEST_F(ChainedCallsTest, ChainedUnitEntersByIndex) {
    register_units();
    ctx().pc = kUnit1 + 12;
    EXPECT_TRUE(runtime->invoke_chained_unit(ctx(), 1, view()));
    EXPECT_TRUE(runtime->invoke_chained_unit(ctx(), 1, nullptr));
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 2, view()));    // empty slot
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 512, view()));  // no such unit
    ASSERT_EQ(g_entered.size(), 2u);
    EXPECT_STREQ(g_entered[0].how, "entry");
    EXPECT_EQ(g_entered[0].pc, kUnit1 + 12);
    EXPECT_STREQ(g_entered[1].how, "wrapper");
}

TEST_F(ChainedCallsTest, OverriddenUnitIsReachedOnlyThroughItsChainableWords) {
    register_units();
    runtime->register_function(kUnit1 + 0x10, host_code, "Kernel_Library::0x092968F4");
    ASSERT_TRUE(RuntimeInspector(*runtime).unit_overridden(1));

    // The stub word itself: no chainable slot, so the loop must run it.
    ctx().pc = 0;
    EXPECT_FALSE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 0x10>(ctx(), view())));
    EXPECT_EQ(ctx().pc, kUnit1 + 0x10);
    EXPECT_TRUE(g_entered.empty());

    // Another word of the unit still runs, through its per-word wrapper.
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 9, kUnit1 + 0x20>(ctx(), view())));
    ASSERT_EQ(g_entered.size(), 1u);
    EXPECT_STREQ(g_entered[0].how, "wrapper");
    EXPECT_EQ(g_entered[0].pc, kUnit1 + 0x20);
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 1, view()));
}

TEST_F(ChainedCallsTest, DisabledUnitsMakeDirectCallsFail) {
    register_units();
    runtime->register_generated_unit(2, 0x0880C000, 0x2000, unit_wrapper, unit_entry);  // conflicting size
    ASSERT_FALSE(RuntimeInspector(*runtime).units_enabled());
    ctx().pc = 0;
    EXPECT_FALSE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), view())));
    EXPECT_EQ(ctx().pc, kUnit1 + 16);
    // The per-word registrations still chain.
    EXPECT_TRUE(runtime->invoke_chained_call(ctx(), view()));
    ASSERT_EQ(g_entered.size(), 1u);
    EXPECT_STREQ(g_entered[0].how, "wrapper");
}

TEST_F(ChainedCallsTest, ObserversSeeEveryCallEvenAfterTheHooksAreRemoved) {
    register_units();
    set_runtime_pre_chained_call_hook(pre_hook);
    set_runtime_post_chained_call_hook(post_hook);
    ctx().pc = 0;
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), view())));
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"pre 0x08808010 0", "post 0x08808010 0"}));
    set_runtime_pre_chained_call_hook(nullptr);
    set_runtime_post_chained_call_hook(nullptr);
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), view())));
    EXPECT_EQ(g_hook_log.size(), 2u);
    // Both calls took the looked-up way: the entry starts at pc, not at slot 4.
    ASSERT_EQ(g_entered.size(), 2u);
    for (const Entered& e : g_entered) {
        EXPECT_EQ(e.index, 0u);
        EXPECT_EQ(e.pc, kUnit1 + 16);
    }
}

TEST_F(ChainedCallsTest, GuestThreadSwitchInsideTheCalleeEndsTheChain) {
    register_units(switching_entry);
    runtime->register_function(0x08A00000, switches_thread, "recomp_unit_overlay");
    runtime->register_function(0x08A00004, switches_away_and_back, "recomp_unit_overlay");

    ctx().pc = 0x08A00000;
    EXPECT_FALSE(runtime->invoke_chained_call(ctx(), view()));
    ctx().pc = 0x08A00004;
    EXPECT_FALSE(runtime->invoke_chained_call(ctx(), view()));
    ctx().pc = kUnit1;
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 1, view()));
    // A direct call learns of a switch made by system software from pc, not
    // from its result: only a starvation boundary makes it fail.
    EXPECT_TRUE((runtime->invoke_chained_direct<switching_entry, 1, 1, kUnit1>(ctx(), view())));
    EXPECT_EQ(depth(), 0u);
}

// A starvation boundary that switches threads deep in a chain fails that call
// and every enclosing direct call of the same dispatch.
TEST_F(ChainedCallsTest, StarvationSwitchFailsEveryEnclosingDirectCall) {
    setenv("KESTLE_CHAIN_DEPTH", "6", 1);
    make_runtime();
    unsetenv("KESTLE_CHAIN_DEPTH");
    register_units(recursive_entry);
    set_runtime_starvation_hook(switches_thread, 3);
    ctx().pc = 0;
    const int uid_before = runtime_thread_uid();

    EXPECT_FALSE((runtime->invoke_chained_direct<recursive_entry, 1, 1, kUnit1>(ctx(), view())));
    // Innermost first: the call at the limit, two returns that add work, the
    // third reaches the boundary, and the calls around it fail too.
    const std::vector<bool> expected = {false, true, true, false, false, false};
    ASSERT_EQ(g_results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_results[i].first, expected[i]) << i;
    }
    EXPECT_NE(runtime_thread_uid(), uid_before);
    EXPECT_TRUE(RuntimeInspector(*runtime).thread_switched());
    // The failed calls after the boundary still count as work.
    EXPECT_EQ(RuntimeInspector(*runtime).work_since_boundary(), 3u);
    EXPECT_EQ(depth(), 0u);
}

TEST_F(ChainedCallsTest, StarvationBoundaryWithoutSwitchKeepsTheChain) {
    register_units();
    runtime->register_function(0x08A00000, unit_wrapper, "recomp_unit_overlay");
    int boundaries = 0;
    static int* counter = nullptr;
    counter = &boundaries;
    set_runtime_starvation_hook([](Runtime&, AllegrexContext&) { ++*counter; }, 2);
    ctx().pc = 0x08A00000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), view())));
        EXPECT_TRUE(runtime->invoke_chained_call(ctx(), view()));
    }
    EXPECT_EQ(boundaries, 3);
    EXPECT_EQ(RuntimeInspector(*runtime).work_since_boundary(), 0u);
}

// The boundary a direct call reaches runs inside that call, whichever way
// the call went (inline, or without a view, or counted, out of line): an
// enclosing chain sees the depth of the call, and the depth is back after.
TEST_F(ChainedCallsTest, DirectCallsRunTheirBoundaryAtTheirOwnDepth) {
    struct Case {
        const char* name;
        bool with_view;
        bool counting;
    };
    const Case cases[] = {
        {"inline", true, false},
        {"without a view", false, false},
        {"counted", true, true},
    };
    static std::vector<u32> depths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.counting) setenv("KESTLE_REPORT_DISPATCH_COUNT", "", 1);
        make_runtime();
        unsetenv("KESTLE_REPORT_DISPATCH_COUNT");
        register_units();
        depths.clear();
        set_runtime_starvation_hook([](Runtime&, AllegrexContext&) { depths.push_back(depth_now()); }, 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 5, kUnit1 + 16>(ctx(), c.with_view ? view() : nullptr)));
            EXPECT_EQ(depth(), 0u);
        }
        EXPECT_EQ(depths, (std::vector<u32>{1u, 1u}));
        EXPECT_EQ(RuntimeInspector(*runtime).work_since_boundary(), 0u);
        EXPECT_EQ(RuntimeInspector(*runtime).chained_calls(), c.counting ? 4u : 0u);
    }
}

TEST_F(ChainedCallsTest, ExceptionsPassThroughAndRestoreTheDepth) {
    register_units(throwing_entry);
    set_runtime_post_chained_call_hook(post_hook);
    ctx().pc = kUnit1;
    EXPECT_THROW((runtime->invoke_chained_direct<throwing_entry, 1, 1, kUnit1>(ctx(), view())), Error);
    EXPECT_EQ(depth(), 0u);
    EXPECT_THROW(runtime->invoke_chained_call(ctx(), view()), Error);
    EXPECT_EQ(depth(), 0u);
    EXPECT_TRUE(g_hook_log.empty());
}

TEST_F(ChainedCallsTest, ChainedCallsAreCountedOnlyForTheDispatchReport) {
    register_units();
    ctx().pc = kUnit1;
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 1, kUnit1>(ctx(), view())));
    EXPECT_EQ(RuntimeInspector(*runtime).chained_calls(), 0u);

    setenv("KESTLE_REPORT_DISPATCH_COUNT", "", 1);
    make_runtime();
    unsetenv("KESTLE_REPORT_DISPATCH_COUNT");
    register_units();
    ctx().pc = kUnit1;
    EXPECT_TRUE((runtime->invoke_chained_direct<unit_entry, 1, 1, kUnit1>(ctx(), view())));
    EXPECT_TRUE(runtime->invoke_chained_call(ctx(), view()));
    EXPECT_FALSE(runtime->invoke_chained_unit(ctx(), 7, view()));
    EXPECT_EQ(RuntimeInspector(*runtime).chained_calls(), 2u);
}

TEST_F(ChainedCallsTest, IsolatedCallRunsOneFunctionOnAnyContext) {
    runtime->register_function(0x08A00000, host_code, "game_hook");
    AllegrexContext other;
    other.gpr[0] = 7;  // r0 is forced back to zero afterwards
    EXPECT_TRUE(runtime->invoke_isolated_aot(0x88A00000, other));
    ASSERT_EQ(g_entered.size(), 1u);
    EXPECT_EQ(g_entered[0].pc, 0x88A00000u);
    EXPECT_EQ(other.gpr[0], 0u);
    EXPECT_EQ(runtime->cpu().pc, 0u);

    AllegrexContext untouched;
    untouched.pc = 0x42;
    EXPECT_FALSE(runtime->invoke_isolated_aot(0x08A00004, untouched));
    EXPECT_EQ(untouched.pc, 0x42u);
}

}  // namespace
}  // namespace kestle
