// The GE module with the kernel and guest memory: lists run to their stall
// or end inside the calls, signals become the game's callback calls,
// block transfers copy guest memory.
#include "profiles/zorvik/hle/media/ge_module.h"

#include <gtest/gtest.h>

#include <vector>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {
namespace {

constexpr u32 callback_block = scratch;
constexpr u32 list_base = 0x08B01000;
constexpr u32 signal_function = 0x08900100;
constexpr u32 finish_function = 0x08900200;

u32 command(u32 cmd, u32 parameter = 0) { return (cmd << 24) | (parameter & 0xFFFFFF); }
constexpr u32 nop = 0x00, end = 0x0C, signal = 0x0E, finish = 0x0F;

class GeModuleTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        MediaState& media = media_state();
        media.ge_lists.clear();
        media.ge_callbacks.clear();
        media.next_list_id = 1;
        media.next_callback_id = 0;
        HleRegistrar registrar(runtime);
        register_ge(registrar);
    }

    u32 ge(const std::string& name, std::initializer_list<u32> args = {}) { return invoke("sceGe_user", name, args); }

    // The words at list_base; returns the address after the last.
    u32 put_list(const std::vector<u32>& words, u32 at = list_base) {
        for (u32 w : words) {
            runtime.memory().store32(at, w);
            at += 4;
        }
        return at;
    }

    u32 set_callback(u32 signal_fn, u32 signal_arg, u32 finish_fn, u32 finish_arg) {
        kestle::GuestMemory& m = runtime.memory();
        m.store32(callback_block, signal_fn);
        m.store32(callback_block + 4, signal_arg);
        m.store32(callback_block + 8, finish_fn);
        m.store32(callback_block + 12, finish_arg);
        return ge("sceGeSetCallback", {callback_block});
    }

    std::size_t pending() { return KernelInspector(k).pending_interrupts(); }
};

TEST_F(GeModuleTest, EdramAndTheFunctionsThatOnlyAnswerZero) {
    EXPECT_EQ(ge("sceGeEdramGetAddr"), 0x04000000u);
    EXPECT_EQ(ge("sceGeEdramGetSize"), 0x00200000u);
    for (const char* name : {"sceGeEdramSetAddrTranslation", "sceGeBreak", "sceGeContinue"}) {
        EXPECT_EQ(ge(name, {0x400}), 0u) << name;
    }
}

TEST_F(GeModuleTest, AStalledListRunsOnWithEachStallUpdateUntilItsEnd) {
    const u32 middle = put_list({command(nop), command(nop), command(nop), command(nop)});
    const u32 after = put_list({command(nop), command(end)}, middle);
    // First list id is 1; the list stops at its stall address.
    const u32 id = ge("sceGeListEnQueue", {list_base | 0x40000000, middle | 0x40000000, 0xFFFFFFFF, 0});
    EXPECT_EQ(id, 1u);
    const GeList& list = media_state().ge_lists.at(1);
    EXPECT_EQ(list.current, middle);  // cache-bypass bits cleared, stopped at the stall
    EXPECT_EQ(list.stall, middle);
    EXPECT_FALSE(list.done);
    EXPECT_EQ(ge("sceGeListSync", {id, 0}), 2u);
    // The draw-sync call keeps lists still waiting at a stall.
    EXPECT_EQ(ge("sceGeDrawSync", {0}), 0u);
    ASSERT_EQ(media_state().ge_lists.count(1), 1u);

    EXPECT_EQ(ge("sceGeListUpdateStallAddr", {id, middle + 4}), 0u);
    EXPECT_EQ(media_state().ge_lists.at(1).current, middle + 4);
    EXPECT_EQ(ge("sceGeListSync", {id, 0}), 2u);
    EXPECT_EQ(ge("sceGeListUpdateStallAddr", {id, after + 0x100}), 0u);
    EXPECT_TRUE(media_state().ge_lists.at(1).done);
    EXPECT_EQ(ge("sceGeListSync", {id, 0}), 0u);
    EXPECT_EQ(ge("sceGeDrawSync", {0}), 0u);
    EXPECT_TRUE(media_state().ge_lists.empty());
}

// What the statistics are told of the lists.
struct ListCounts : perf::Counters {
    void count_display_list() override { ++lists; }
    void add_render_time(std::uint64_t) override { ++timed; }
    int lists = 0, timed = 0;
};

TEST_F(GeModuleTest, AListCountsOnceWhenQueuedAndEveryRunIsTimed) {
    ListCounts counts;
    perf::install_counters(&counts);
    const u32 middle = put_list({command(nop), command(nop)});
    const u32 after = put_list({command(nop), command(end)}, middle);
    // One list that stalls and takes two updates to end, one that never ends.
    const u32 id = ge("sceGeListEnQueue", {list_base, middle, 0xFFFFFFFF, 0});
    EXPECT_EQ(counts.lists, 1);
    ge("sceGeListUpdateStallAddr", {id, middle + 4});
    ge("sceGeListUpdateStallAddr", {id, after});
    EXPECT_TRUE(media_state().ge_lists.at(id).done);
    EXPECT_EQ(counts.lists, 1);
    const u32 stuck = ge("sceGeListEnQueue", {list_base, list_base + 4, 0xFFFFFFFF, 0});
    EXPECT_FALSE(media_state().ge_lists.at(stuck).done);
    EXPECT_EQ(counts.lists, 2);
    EXPECT_EQ(counts.timed, 4);
    perf::install_counters(nullptr);
}

TEST_F(GeModuleTest, UnknownListIdsGiveTheirAnswers) {
    EXPECT_EQ(ge("sceGeListUpdateStallAddr", {7, list_base}), ge_error_unknown_list);
    EXPECT_EQ(ge("sceGeListSync", {7, 0}), 0u);
    EXPECT_EQ(ge("sceGeUnsetCallback", {9}), 0u);
}

TEST_F(GeModuleTest, IdsCountFromZeroForCallbacksAndOneForListsAndAreNotReused) {
    EXPECT_EQ(set_callback(0, 0, 0, 0), 0u);
    EXPECT_EQ(set_callback(0, 0, 0, 0), 1u);
    EXPECT_EQ(ge("sceGeUnsetCallback", {0}), 0u);
    EXPECT_EQ(set_callback(signal_function, 5, finish_function, 6), 2u);
    EXPECT_EQ(media_state().ge_callbacks.count(0), 0u);
    const GeCallback& stored = media_state().ge_callbacks.at(2);
    EXPECT_EQ(stored.signal_function, signal_function);
    EXPECT_EQ(stored.signal_argument, 5u);
    EXPECT_EQ(stored.finish_function, finish_function);
    EXPECT_EQ(stored.finish_argument, 6u);

    put_list({command(end)});
    // Enqueue with stall 0 runs the list to its end; the head variant is the same handler.
    EXPECT_EQ(ge("sceGeListEnQueue", {list_base, 0, 0xFFFFFFFF, 0}), 1u);
    EXPECT_EQ(ge("sceGeListEnQueueHead", {list_base, 0, 0xFFFFFFFF, 0}), 2u);
    EXPECT_TRUE(media_state().ge_lists.at(2).done);
    EXPECT_EQ(ge("sceGeDrawSync", {0}), 0u);
    EXPECT_EQ(ge("sceGeListEnQueue", {list_base, 0, 0xFFFFFFFF, 0}), 3u);
}

TEST_F(GeModuleTest, SignalsAndFinishesCallTheCallbackInListOrder) {
    k.set_interrupts_enabled(false);  // keep the calls queued to count them
    const u32 with_both = set_callback(signal_function, 0x11, finish_function, 0x22);
    const u32 no_finish = set_callback(signal_function, 0x33, 0, 0);
    put_list({command(signal, 7), command(end), command(signal, 8), command(end), command(end)});
    const u32 finish_list = list_base + 0x100;
    put_list({command(finish, 9), command(end)}, finish_list);

    const u32 first = ge("sceGeListEnQueue", {list_base, 0, no_finish, 0});
    EXPECT_EQ(pending(), 2u);  // the END after each SIGNAL is the signal's; the third ends the list
    EXPECT_TRUE(media_state().ge_lists.at(static_cast<std::int32_t>(first)).done);
    ge("sceGeListEnQueue", {finish_list, 0, no_finish, 0});
    EXPECT_EQ(pending(), 2u);  // FINISH whose function is 0 queues nothing
    ge("sceGeListEnQueue", {finish_list, 0, 77, 0});
    EXPECT_EQ(pending(), 2u);  // no such callback: nothing
    ge("sceGeListEnQueue", {finish_list, 0, with_both, 0});
    EXPECT_EQ(pending(), 3u);

    // In the order of the lists, each with (id, argument, next address, 0).
    const std::deque<InterruptCall>& queued = KernelInspector(k).queued_interrupts();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].handler, signal_function);
    EXPECT_EQ(queued[0].args, (std::array<u32, 4>{7, 0x33, list_base + 4, 0}));
    EXPECT_EQ(queued[1].handler, signal_function);
    EXPECT_EQ(queued[1].args, (std::array<u32, 4>{8, 0x33, list_base + 12, 0}));
    EXPECT_EQ(queued[2].handler, finish_function);
    EXPECT_EQ(queued[2].args, (std::array<u32, 4>{9, 0x22, finish_list + 4, 0}));
    EXPECT_FALSE(queued[2].done);

    // Ids use all 16 bits, not only the low byte.
    const u32 wide_list = list_base + 0x200;
    put_list({command(signal, 0x1234), command(end), command(end)}, wide_list);
    ge("sceGeListEnQueue", {wide_list, 0, with_both, 0});
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[3].handler, signal_function);
    EXPECT_EQ(queued[3].args, (std::array<u32, 4>{0x1234, 0x11, wide_list + 4, 0}));
}

TEST_F(GeModuleTest, FinishedListsLeaveTheTableWithoutADrawSync) {
    put_list({command(end)});
    const u32 stalled = list_base + 0x200;
    put_list({command(nop), command(end)}, stalled);
    const u32 waiting = ge("sceGeListEnQueue", {stalled, stalled, 0xFFFFFFFF, 0});
    for (int i = 0; i < 500; ++i) ge("sceGeListEnQueue", {list_base, 0, 0xFFFFFFFF, 0});
    EXPECT_LE(media_state().ge_lists.size(), ge_done_lists_kept + 1);
    ASSERT_EQ(media_state().ge_lists.count(static_cast<std::int32_t>(waiting)), 1u);
    EXPECT_EQ(ge("sceGeListSync", {waiting, 0}), 2u);
    // The newest finished ones stay, so a late sync still sees them done.
    EXPECT_EQ(media_state().ge_lists.rbegin()->first, 501);
    EXPECT_EQ(ge("sceGeListSync", {501, 0}), 0u);
}

TEST_F(GeModuleTest, AListThatFailsIsAbortedOnceAndCountsAsDone) {
    // A triangle whose drawing fails inside the walk, as a guest memory
    // error below the walker would.
    put_list({command(0x12, 0x000100), command(0x10, 0x080000), command(0x01, 0xB02000),
              command(0x04, (3 << 16) | 3), command(end)});
    media_state().ge.set_draw_sink([](const gpu::DrawCall&) { throw kestle::Error("address 0x0F000000"); });
    ::testing::internal::CaptureStderr();
    ge("sceGeListEnQueue", {list_base, 0, 0xFFFFFFFF, 0});
    ge("sceGeListEnQueue", {list_base, 0, 0xFFFFFFFF, 0});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(media_state().ge_lists.at(1).done);
    EXPECT_TRUE(media_state().ge_lists.at(2).done);
    const std::string line = "[ge] display list aborted: address 0x0F000000\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

TEST_F(GeModuleTest, BlockTransfersCopyRowsAndStopOutsideGuestMemoryOnce) {
    kestle::GuestMemory& m = runtime.memory();
    const u32 source = 0x08B20000, destination = 0x04000000;
    for (u32 i = 0; i < 64; ++i) m.store32(source + 4 * i, 0xA0000000 | i);
    // A 3 x 2 rectangle at (1, 1) of a 8-wide source to (2, 0) of a 4-wide destination.
    run_block_transfer(m, gpu::BlockTransfer{source, 8, 1, 1, destination, 4, 2, 0, 3, 2, 4});
    EXPECT_EQ(m.load32(destination + 4 * 2), 0xA0000000u | 9);
    EXPECT_EQ(m.load32(destination + 4 * 4), 0xA0000000u | 11);  // (2, 0) + 2 wraps into the next row
    EXPECT_EQ(m.load32(destination + 4 * 6), 0xA0000000u | 17);
    EXPECT_EQ(m.load32(destination + 4 * 8), 0xA0000000u | 19);

    m.store32(destination + 0x100, 0);
    ::testing::internal::CaptureStderr();
    // The second row lies outside guest memory: the first stays copied.
    const u32 last_row = 0x0A000000 - 32;
    for (u32 i = 0; i < 8; ++i) m.store32(last_row + 4 * i, 0xB0000000 | i);
    run_block_transfer(m, gpu::BlockTransfer{last_row, 8, 0, 0, destination + 0x100, 8, 0, 0, 8, 2, 4});
    run_block_transfer(m, gpu::BlockTransfer{0x0F000000, 8, 0, 0, destination, 8, 0, 0, 1, 1, 4});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.load32(destination + 0x100), 0xB0000000u);
    const std::string line = "[ge] block transfer outside guest memory skipped\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));
}

}  // namespace
}  // namespace zorvik::testing
