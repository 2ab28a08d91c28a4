/*
 * Checks how handlers are bound to imports by name, how they read arguments and guest strings, and
 * how the log helpers limit their output. The registrar tests name a few NIDs in the runtime, bind
 * a small handler and call it through invoke_import, so lookup, binding and dispatch are exercised
 * as one path. The logging tests capture stderr and compare the text. They also change environment
 * variables, which belong to the whole process and are not put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

class HleRegistrarTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.nids().add("TestModule", 0x100, "sceTestTwice");
        // The same name under a second NID, so that a test can see which of the two a binding
        // picks.
        runtime.nids().add("TestModule", 0x200, "sceTestTwice");
        runtime.nids().add("TestModule", 0x300, "sceTestOnce");
    }

    kestle::HleFunction answering(u32 value) {
        return [value](Runtime&, AllegrexContext& ctx) { ctx.gpr[v0] = value; };
    }

    // Dispatches on a context of its own, so no register values carry over from an earlier call.
    u32 call(u32 nid) {
        AllegrexContext ctx;
        runtime.invoke_import("TestModule", nid, ctx);
        return ctx.gpr[v0];
    }

    Runtime runtime{ram_size};
};

TEST_F(HleRegistrarTest, ANameWithTwoNidsBindsTheHigher) {
    HleRegistrar registrar(runtime);
    registrar.add("TestModule", "sceTestTwice", answering(7));
    EXPECT_TRUE(registrar.bound("TestModule", 0x200));
    EXPECT_FALSE(registrar.bound("TestModule", 0x100));
    EXPECT_EQ(call(0x200), 7u);
    EXPECT_EQ(registrar.bound_count(), 1u);
}

TEST_F(HleRegistrarTest, UnknownNamesThrowFromAddAndAreDroppedByTryAdd) {
    HleRegistrar registrar(runtime);
    try {
        registrar.add("TestModule", "sceTestMissing", answering(1));
        FAIL() << "no error";
    } catch (const kestle::Error& error) {
        EXPECT_STREQ(error.what(), "Unknown HLE function TestModule::sceTestMissing (missing from configs/nids.csv)");
    }
    // Names compare exactly, case included.
    EXPECT_FALSE(registrar.try_add("TestModule", "scetestonce", answering(1)));
    EXPECT_FALSE(registrar.try_add("OtherModule", "sceTestOnce", answering(1)));
    EXPECT_EQ(registrar.bound_count(), 0u);
    // The add that threw is listed as well, and the entries keep the order of the calls.
    EXPECT_EQ(registrar.dropped(), (std::vector<std::string>{"TestModule::sceTestMissing", "TestModule::scetestonce",
                                                             "OtherModule::sceTestOnce"}));
    EXPECT_TRUE(registrar.try_add("TestModule", "sceTestOnce", answering(3)));
    // A later success neither adds an entry nor clears the old ones.
    EXPECT_EQ(registrar.dropped().size(), 3u);
    EXPECT_EQ(call(0x300), 3u);
}

TEST_F(HleRegistrarTest, BindingAPairAgainReplacesTheHandlerAndCountsOnce) {
    HleRegistrar registrar(runtime);
    registrar.add("TestModule", "sceTestOnce", answering(1));
    EXPECT_EQ(call(0x300), 1u);
    registrar.add("TestModule", "sceTestOnce", answering(2));
    EXPECT_EQ(call(0x300), 2u);
    EXPECT_EQ(registrar.bound_count(), 1u);
}

TEST_F(HleRegistrarTest, ArgumentRegisters) {
    AllegrexContext ctx;
    // Registers 4 to 11 get 0x100 to 0x107, so argument n must come from register 4 + n.
    for (u32 i = 0; i < 8; ++i) {
        ctx.gpr[4 + i] = 0x100 + i;
    }
    EXPECT_EQ(arg(ctx, 0), 0x100u);
    EXPECT_EQ(arg(ctx, 7), 0x107u);
    // No pair alignment: index 1 pairs a1 with a2.
    EXPECT_EQ(arg64(ctx, 1), 0x0000010200000101ull);
    // The first register of the pair is the low word: 0x106 from index 6, with 0x107 from index 7
    // above it.
    EXPECT_EQ(arg64(ctx, 6), 0x0000010700000106ull);
}

TEST_F(HleRegistrarTest, GuestStrings) {
    kestle::GuestMemory& m = runtime.memory();
    const u32 at = 0x08A00000;
    write_cstring(m, at, "hello", 64);
    EXPECT_EQ(read_cstring(m, at, 64), "hello");
    EXPECT_EQ(read_cstring(m, at, 3), "hel");
    // Address 0 reads as an empty string, while the bad address 0x10 at the end of this test
    // throws.
    EXPECT_EQ(read_cstring(m, 0, 64), "");

    // The size includes the terminator: 4 bytes hold "abc" and a zero.
    write_cstring(m, at, "abcdef", 4);
    EXPECT_EQ(read_cstring(m, at, 64), "abc");
    // Size 1 leaves room for the terminator alone, so the 'b' of the earlier "abc" survives in the
    // next byte. Size 0 then writes not even a terminator over it.
    write_cstring(m, at, "xyz", 1);
    EXPECT_EQ(m.load8(at), 0u);
    EXPECT_EQ(m.load8(at + 1), 'b');
    write_cstring(m, at + 1, "q", 0);
    write_cstring(m, 0, "q", 10);  // nothing, no error
    EXPECT_EQ(m.load8(at + 1), 'b');

    store64(m, at, 0x1122334455667788ull);
    EXPECT_EQ(m.load32(at), 0x55667788u);
    EXPECT_EQ(m.load32(at + 4), 0x11223344u);
    EXPECT_THROW(read_cstring(m, 0x00000010, 4), kestle::Error);
}

TEST(HleLogging, LogOncePrintsEachKeyOnce) {
    ::testing::internal::CaptureStderr();
    log_once("module:a", "first a");
    log_once("module:a", "second a");
    log_once("module:b", "first b");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first a\nfirst b\n");
}

TEST(HleLogging, SyncTraceNamesTheThreadWithinItsBudget) {
    // With the variable unset the default limit applies, which the count at the end shows to be
    // 4000 lines.
    unsetenv("ZORVIK_TRACE_SYNC_LIMIT");
    Runtime runtime(ram_size);
    kernel().install(runtime, main_gp, image_end);
    ::testing::internal::CaptureStderr();
    // No thread runs yet, so this line is attributed to "interrupt"; after the loader starts, the
    // name is module_start.
    log_sync("before");
    kernel().start_loader_thread(runtime.cpu(), 0x08900000);
    for (int i = 0; i < 4100; ++i) {
        log_sync("SetEventFlag 300 f bits=0x00000001 -> 0x00000001");
    }
    const std::string out = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the text, so this is a prefix check.
    EXPECT_EQ(out.rfind("[sync] interrupt before\n[sync] module_start SetEventFlag 300 f bits=0x00000001 -> "
                        "0x00000001\n",
                        0),
              0u);
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
    }
    // 4101 lines were offered, one before the loop and 4100 in it, so the last 101 were dropped.
    EXPECT_EQ(count, 4000);
}

TEST(HleLogging, SyncTraceWithLimitZeroPrintsNothing) {
    setenv("ZORVIK_TRACE_SYNC_LIMIT", "0", 1);
    setenv("ZORVIK_TRACE_SYNC", "1", 1);
    // The trace counts as switched on even though its limit lets no line through.
    EXPECT_TRUE(trace_sync());
    ::testing::internal::CaptureStderr();
    log_sync("anything");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zorvik::testing
