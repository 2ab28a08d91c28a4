/*
 * Walks hand-built display lists through GeState and checks where each walk stops, whether the
 * list is finished and what reached the sinks. execute() takes a start address and a stall
 * address, returns the address it stopped at and writes the finished flag; a list that is not
 * finished goes on when that address is passed in as the next start. Registers, call stacks and a
 * pending signal stay in GeState between walks, so several tests check that they reach the right
 * list and no other. Trace switches and their log counts belong to the process instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "tests/profiles/zorvik/gpu/ge/list_builder.h"

namespace zorvik::gpu {
namespace {

using testing::ListBuilder;
namespace cmd = testing::cmd;
using Signals = std::vector<std::pair<u32, u32>>;

// 32 MB starting at 0x08000000, so the first address past the end is 0x0A000000.
constexpr u32 ram_size = 0x2000000;
constexpr u32 list = 0x08100000;
// Reached from a list as base 0x08000000 plus the operand 0x200000, which is why the tests set the
// base before they call it.
constexpr u32 sub = 0x08200000;

class WalkerTest : public ::testing::Test {
protected:
    WalkerTest() {
        // Each entry pairs the reported signal with the address of the word after the command.
        ge.set_signal_sink([this](u32 signal, u32 next) { signals.emplace_back(signal, next); });
    }

    // A stall of 0 means there is none. The return value is the address of the first word not
    // executed.
    u32 walk(u32 start, u32 stall = 0) { return ge.execute(memory, start, stall, finished); }

    kestle::GuestMemory memory{ram_size};
    GeState ge;
    Signals signals;
    bool finished = true;
};

// The functions are plain pointers, so a row can hold no state of its own: build sees just the
// builder, and check sees what the walk left behind.
struct WalkCase {
    const char* name;
    u32 start;
    void (*build)(ListBuilder& l);
    u32 stall;
    bool finished;
    u32 stop;
    void (*check)(const GeState& ge, const Signals& signals);
};

void no_check(const GeState&, const Signals&) {}

const WalkCase walk_cases[] = {
    {"a single end command", list, [](ListBuilder& l) { l.end(); }, 0, true, list + 4, no_check},
    {"finish reports its signal and the walk goes on", list,
     [](ListBuilder& l) { l.finish(0xAB1234).vertex_type(3).end(); }, 0, true, list + 12,
     [](const GeState& ge, const Signals& s) {
         // The operand keeps its low 16 bits, 0x1234, and a finish adds 0x10000, which lets a sink
         // tell it from a signal with the same number.
         EXPECT_EQ(s, (Signals{{0x11234, list + 4}}));
         EXPECT_EQ(ge.vertex_type, 3u);
     }},
    {"signal reports the low 16 bits and the next address", list,
     [](ListBuilder& l) { l.signal(0xABCDEF).end().end(); }, 0, true, list + 12,
     [](const GeState&, const Signals& s) { EXPECT_EQ(s, (Signals{{0xCDEF, list + 4}})); }},
    {"the end right after a signal is the signal's and the list goes on", list,
     [](ListBuilder& l) { l.signal(1).end().vertex_type(4).end(); }, 0, true, list + 16,
     [](const GeState& ge, const Signals& s) {
         // The signal's own end is stepped over, so the list runs to its last word: four words,
         // stopping at list + 16.
         EXPECT_EQ(s, (Signals{{1, list + 4}}));
         EXPECT_EQ(ge.vertex_type, 4u);
     }},
    {"an end after any other command ends the list, also after a signal", list,
     [](ListBuilder& l) { l.signal(1).word(cmd::nop).end().vertex_type(4).end(); }, 0, true, list + 12,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 0u); }},
    {"an end after a finish ends the list", list,
     [](ListBuilder& l) { l.finish(2).end().vertex_type(4).end(); }, 0, true, list + 8,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 0u); }},
    {"a second end after a signal's own end ends the list", list,
     [](ListBuilder& l) { l.signal(1).end().end().vertex_type(4).end(); }, 0, true, list + 12,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 0u); }},
    {"a start at the stall address executes nothing", list,
     [](ListBuilder& l) { l.vertex_type(5).end(); }, list, false, list,
     [](const GeState& ge, const Signals&) {
         EXPECT_EQ(ge.vertex_type, 0u);
         // The raw register is checked as well, since a command could be stored there without
         // being carried out.
         EXPECT_EQ(ge.regs[cmd::vertex_type], 0u);
     }},
    {"the walk stops at the stall address", list,
     [](ListBuilder& l) { l.vertex_type(5).vertex_type(6).end(); }, list + 4, false, list + 4,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 5u); }},
    {"a jump clears the two low bits of base plus target", list,
     [](ListBuilder& l) {
         // 0x08000000 + 0x403 is 0x08000403, and clearing the two low bits gives 0x08000400, where
         // the end was placed.
         l.base(0x08000000).jump(0x403);
         l.at(0x08000400).end();
     },
     0, true, 0x08000404, no_check},
    {"a jump adds the offset", list,
     [](ListBuilder& l) {
         // The offset operand is shifted left by 8 bits, so 0x1000 becomes 0x100000. The target is
         // 0x08000000 + 0x100000 + 0x100100 = 0x08200100.
         l.base(0x08000000).word(cmd::offset, 0x1000).jump(0x100100);
         l.at(0x08200100).end();
     },
     0, true, 0x08200104,
     [](const GeState& ge, const Signals&) {
         EXPECT_EQ(ge.base, 0x08000000u);
         EXPECT_EQ(ge.offset, 0x100000u);
     }},
    {"origin sets the offset to its own address", list,
     [](ListBuilder& l) {
         // No base is set here, so the jump lands at list + 0x20 through the offset alone.
         l.word(cmd::origin).jump(0x20);
         l.at(list + 0x20).end();
     },
     0, true, list + 0x24,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.offset, list); }},
    {"the conditional jump is never taken", list,
     [](ListBuilder& l) { l.base(0x08000000).word(cmd::branch, 0x200000).end(); }, 0, true,
     list + 12, no_check},
    {"a call returns to the word after it", list,
     [](ListBuilder& l) {
         l.base(0x08000000).call(0x200000).vertex_type(7).end();
         l.at(sub).word(cmd::texture, 1).ret();
     },
     0, true, list + 16,
     [](const GeState& ge, const Signals&) {
         EXPECT_EQ(ge.texture.enabled, 1);
         EXPECT_EQ(ge.vertex_type, 7u);
         EXPECT_TRUE(ge.call_stack.empty());
     }},
    {"nested calls return innermost first", list,
     [](ListBuilder& l) {
         // The first end belongs to signal 0 and the second one ends the list, hence the stop at
         // list + 20 after five words.
         l.base(0x08000000).call(0x200000).signal(0).end().end();
         l.at(sub).call(0x200100).signal(1).ret();
         l.at(sub + 0x100).signal(2).ret();
     },
     0, true, list + 20,
     [](const GeState&, const Signals& s) {
         EXPECT_EQ(s, (Signals{{2, sub + 0x104}, {1, sub + 8}, {0, list + 12}}));
     }},
    {"a return at top level continues with the next word", list,
     [](ListBuilder& l) { l.ret().vertex_type(9).end(); }, 0, true, list + 12,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 9u); }},
    {"a CLUT load of 0x40 is 64 blocks", list,
     [](ListBuilder& l) { l.word(cmd::clut_load, 0x40).end(); }, 0, true, list + 8,
     [](const GeState& ge, const Signals&) {
         // A block is 32 bytes: 64 * 32 = 2,048.
         EXPECT_EQ(ge.texture.clut_bytes, 2048u);
         EXPECT_EQ(ge.texture.clut_bytes_max, 2048u);
     }},
    {"a CLUT load of 0x41 is one block and 0 changes nothing", list,
     [](ListBuilder& l) { l.word(cmd::clut_load, 0x41).word(cmd::clut_load, 0).end(); }, 0, true,
     list + 12,
     [](const GeState& ge, const Signals&) {
         // 0x41 counts as 1, so 32 bytes. The later 0 is stored in the register but leaves both
         // sizes as they were.
         EXPECT_EQ(ge.texture.clut_bytes, 32u);
         EXPECT_EQ(ge.texture.clut_bytes_max, 32u);
         EXPECT_EQ(ge.regs[cmd::clut_load], 0u);
     }},
    {"CLUT loads keep the largest", list,
     [](ListBuilder& l) { l.word(cmd::clut_load, 0x40).word(cmd::clut_load, 2).end(); }, 0, true,
     list + 12,
     [](const GeState& ge, const Signals&) {
         // clut_bytes follows the latest load, 2 * 32 = 64, while clut_bytes_max stays at the
         // 2,048 of the earlier one.
         EXPECT_EQ(ge.texture.clut_bytes, 64u);
         EXPECT_EQ(ge.texture.clut_bytes_max, 2048u);
     }},
    {"a list running off the end of RAM stops there", 0x08000000 + ram_size - 8,
     [](ListBuilder& l) { l.vertex_type(1).vertex_type(2); }, 0, false, 0x08000000 + ram_size,
     [](const GeState& ge, const Signals&) { EXPECT_EQ(ge.vertex_type, 2u); }},
    {"a list starting outside guest memory does nothing", 0x01000000, [](ListBuilder&) {}, 0,
     false, 0x01000000, no_check},
};

TEST_F(WalkerTest, ListTable) {
    for (const WalkCase& c : walk_cases) {
        SCOPED_TRACE(c.name);
        // Each row gets new memory and a new state, so no words, registers or return addresses are
        // left over from the row before.
        kestle::GuestMemory fresh(ram_size);
        GeState state;
        Signals seen;
        state.set_signal_sink([&](u32 signal, u32 next) { seen.emplace_back(signal, next); });
        ListBuilder builder(fresh, c.start);
        c.build(builder);
        // Starts as the opposite of what is expected, so the check fails if execute() never writes
        // the flag.
        bool done = !c.finished;
        EXPECT_EQ(state.execute(fresh, c.start, c.stall, done), c.stop);
        EXPECT_EQ(done, c.finished);
        c.check(state, seen);
    }
}

TEST_F(WalkerTest, JumpLoopStopsAtTheCommandLimitAndResumes) {
    ListBuilder l(memory, list);
    // The jump sits at list + 4 and targets that same address, so just the command limit can end
    // the walk.
    l.base(0x08000000).jump(0x100004);
    EXPECT_EQ(walk(list), list + 4);
    EXPECT_FALSE(finished);
    // The caller resumes where it stopped, and the loop is stopped again.
    EXPECT_EQ(walk(list + 4), list + 4);
    EXPECT_FALSE(finished);
}

TEST_F(WalkerTest, CallsNestOnlyToTheDepthLimit) {
    ListBuilder l(memory, list);
    // The call at list + 4 calls itself. Once 64 return addresses are stored, the next call is
    // passed over and the walk goes on with the end at list + 8.
    l.base(0x08000000).call(0x100004).end();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(walk(list), list + 12);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(finished);
    // The list ended inside all of its calls, so none of the return addresses was used up.
    EXPECT_EQ(ge.call_stack.size(), GeState::call_depth_limit);
    EXPECT_NE(out.find("[gpu] display-list call at 0x8100004 nests deeper than 64 calls"),
              std::string::npos)
        << out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each match, which counts overlapping matches too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The depth limit is logged once per list: not again when the same list hits
// it a second time, across a stall, but again for the next list.
TEST_F(WalkerTest, TooDeepCallsAreLoggedOncePerList) {
    ListBuilder l(memory, list);
    // sub calls itself until the limit, then every level returns.
    l.base(0x08000000).call(0x200000).call(0x200000).vertex_type(1).vertex_type(2).end();
    // When the limit is reached the call is passed over and ret follows; each return lands on this
    // same ret until the last one goes back to the list.
    l.at(sub).call(0x200000).ret();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(walk(list, list + 8), list + 8);  // the first call done, stalled before the second
    EXPECT_FALSE(finished);
    // A resumed walk is still the same list, so the limit reached by the second call adds no line.
    // The six words end at list + 24.
    EXPECT_EQ(walk(list + 8), list + 24);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 2u);
    walk(list);  // a new list
    EXPECT_TRUE(finished);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // One line comes from the first list, over both of its walks, and one from the walk that
    // started over at list.
    EXPECT_EQ(count_of(out, "nests deeper than 64 calls"), 2u) << out;
}

TEST_F(WalkerTest, ANewListNeverReturnsIntoAnotherList) {
    ListBuilder a(memory, list);
    a.base(0x08000000).call(0x200000).vertex_type(99).end();
    // The return address list + 8 is still stored when the list ends. A later ret that used it
    // would run the command that sets vertex_type to 99.
    a.at(sub).end();  // ends inside the call
    walk(list);
    ASSERT_TRUE(finished);

    ListBuilder b(memory, 0x08300000);
    b.ret().vertex_type(4).end();
    // The ret goes on with the next word of its own list; three words end at 0x0830000C.
    EXPECT_EQ(walk(0x08300000), 0x0830000Cu);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 4u);
}

// A mid-list SIGNAL with its END, then drawing and the list's FINISH: the
// draw is made, both signals reach the sink, and only the last END ends it.
TEST_F(WalkerTest, DrawingAfterASignalIsMadeAndTheFinishIsReached) {
    constexpr u32 vertex_data = 0x08800000;
    constexpr u32 s8_position = 1u << 7;
    ListBuilder l(memory, list);
    l.signal(0x21).end();
    // The vertex address is given as its low 24 bits, 0x800000, and completed by the base
    // 0x08000000. The vertex type has to be set before the draw that reads with it.
    l.base(0x08000000).vertex_type(s8_position).vertices(vertex_data & 0xFFFFFF).prim(3, 3);
    l.finish(0x22).end();
    const u32 list_end = l.here();
    u64 draws = 0;
    ge.set_draw_sink([&draws](const DrawCall&) { ++draws; });
    EXPECT_EQ(walk(list), list_end);
    EXPECT_TRUE(finished);
    EXPECT_EQ(draws, 1u);
    // The finish reports 0x10000 | 0x22 and the address of the end behind it, which is the last
    // word of the list.
    EXPECT_EQ(signals, (Signals{{0x21, list + 4}, {0x10022, list_end - 4}}));
}

// A stall between a SIGNAL and its END: the resumed walk still knows the END
// is the signal's.
TEST_F(WalkerTest, ASignalsEndStaysItsOwnAcrossAStall) {
    ListBuilder l(memory, list);
    l.signal(3).end().vertex_type(6).finish().end();
    EXPECT_EQ(walk(list, list + 4), list + 4);
    EXPECT_FALSE(finished);
    EXPECT_EQ(walk(list + 4), list + 20);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 6u);
    // One from the signal and one from the finish: resuming does not report the signal a second
    // time.
    EXPECT_EQ(signals.size(), 2u);

    // A new list starting at an END has no signal before it, even when the
    // last walk stopped right after one (here at the end of RAM).
    ListBuilder(memory, 0x08000000 + ram_size - 4).signal(4);
    EXPECT_EQ(walk(0x08000000 + ram_size - 4), 0x08000000 + ram_size);
    ListBuilder other(memory, sub);
    other.end().vertex_type(7).end();
    // Were the pending signal carried over, this end would be stepped over and vertex_type would
    // become 7.
    EXPECT_EQ(walk(sub), sub + 4);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 6u);
}

TEST_F(WalkerTest, AStalledListKeepsItsCallsWhenItResumes) {
    ListBuilder l(memory, list);
    l.base(0x08000000).call(0x200000).vertex_type(4).end();
    l.at(sub).vertex_type(3).ret();
    // The stall comes after the first word of the called list, with the return address stored and
    // the ret not yet read.
    EXPECT_EQ(walk(list, sub + 4), sub + 4);
    EXPECT_FALSE(finished);
    EXPECT_EQ(ge.vertex_type, 3u);
    // execute() gets no flag that says resume, just the address; the ret must still find its way
    // to list + 8.
    EXPECT_EQ(walk(sub + 4), list + 16);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 4u);
}

// Each list keeps its own call stack across stalls, whatever other lists run
// while it waits; a list started in between begins with an empty one.
TEST_F(WalkerTest, StalledListsReturnFromTheirOwnCallsAfterOtherLists) {
    constexpr u32 other = 0x08300000;
    constexpr u32 other_sub = 0x08400000;
    ListBuilder a(memory, list);
    a.base(0x08000000).call(0x200000).vertex_type(10).end();
    a.at(sub).vertex_type(11).ret();
    ListBuilder b(memory, other);
    // The ret comes while the first list waits inside a call. Taking that list's return address
    // would send this one into the wrong commands.
    b.base(0x08000000).ret().call(0x400000).vertex_type(20).end();  // its ret at top level just goes on
    b.at(other_sub).vertex_type(21).ret();

    struct Case {
        const char* name;
        bool other_stalls;  // the other list also waits inside its call
    };
    // Both rounds use the same GeState, so the second also shows that the first left no return
    // address behind.
    for (const Case c : {Case{"the other list finishes", false}, Case{"the other list stalls too", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(list, sub + 4), sub + 4);  // stalled inside the call, before its ret
        EXPECT_EQ(ge.vertex_type, 11u);
        if (c.other_stalls) {
            EXPECT_EQ(walk(other, other_sub + 4), other_sub + 4);
            EXPECT_FALSE(finished);
            EXPECT_EQ(ge.vertex_type, 21u);
        } else {
            EXPECT_EQ(walk(other), other + 20);
            EXPECT_TRUE(finished);
            EXPECT_EQ(ge.vertex_type, 20u);
        }
        // The first list returns into itself, after its call.
        EXPECT_EQ(walk(sub + 4), list + 16);
        EXPECT_TRUE(finished);
        EXPECT_EQ(ge.vertex_type, 10u);
        if (c.other_stalls) {
            // This list was stalled later and is resumed later, after the first one has finished,
            // and its own return address is still there.
            EXPECT_EQ(walk(other_sub + 4), other + 20);
            EXPECT_TRUE(finished);
            EXPECT_EQ(ge.vertex_type, 20u);
        }
    }
}

// Jump and call targets lose their two low bits: read from the unaligned
// address, the same bytes would be another list.
TEST_F(WalkerTest, JumpAndCallTargetsAreWordAligned) {
    ListBuilder l(memory, list);
    // 0x08200002 is cut to 0x08200000 for the call and 0x08300003 to 0x08300000 for the jump.
    l.base(0x08000000).call(0x200002).jump(0x300003);
    l.at(sub).vertex_type(0x0B0B0B).ret();
    l.at(0x08300000).vertex_type(7).end();
    EXPECT_EQ(walk(list), 0x08300008u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 7u);
    EXPECT_EQ(ge.regs[cmd::vertex_type], 7u);
    // The call ran the word at sub itself, and its return came back.
    EXPECT_TRUE(ge.call_stack.empty());
    EXPECT_EQ(ge.unhandled_count, 0u);
}

// A short list of repeated large draws stops after about a frame's worth of
// vertices instead of holding the emulation thread for a minute, logs that
// once, and goes on at its next walk.
TEST_F(WalkerTest, RepeatedLargeDrawsStopAtTheVertexLimit) {
    constexpr u32 vertex_data = 0x08800000;
    constexpr u32 s8_position = 1u << 7;  // 3-byte vertices, all zero
    ListBuilder l(memory, list);
    l.base(0x08000000).vertex_type(s8_position);
    // The loop starts at the command that sets the vertex address, so every round reads from the
    // same place. Even if the address advances with each draw, 112 * 65,535 * 3 = 22,019,760 bytes
    // fit into the 25,165,824 left in RAM from vertex_data.
    const u32 loop = l.here();
    l.vertices(vertex_data & 0xFFFFFF);
    for (int i = 0; i < 112; ++i) l.prim(3, 0xFFFF);
    l.jump(loop & 0xFFFFFF);
    // Three set-up words, 112 draws and the jump are 116 words, or 464 bytes: the list itself is
    // tiny compared with the work it asks for.
    ASSERT_LE(l.here() - list, 465u);
    u64 draws = 0;
    ge.set_draw_sink([&draws](const DrawCall&) { ++draws; });

    ::testing::internal::CaptureStdout();
    const u32 stop = walk(list);
    EXPECT_FALSE(finished);
    const u64 first_walk = ge.vertex_total;
    EXPECT_GE(first_walk, GeState::walk_vertex_limit);
    // A draw is never cut in two, so the walk may pass the limit, but by less than one draw.
    EXPECT_LT(first_walk, GeState::walk_vertex_limit + 0xFFFF);
    EXPECT_EQ(draws, (first_walk + 0xFFFE) / 0xFFFF);
    walk(stop);
    EXPECT_FALSE(finished);
    // The second walk counts from zero again; a count carried over would stop it at once or let
    // the total grow without a bound for each walk.
    EXPECT_LT(ge.vertex_total - first_walk, GeState::walk_vertex_limit + 0xFFFF);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "[gpu] display list stopped at 0x"), 1u) << out;
    EXPECT_NE(out.find(" vertices in one walk; it goes on at its next walk\n"), std::string::npos) << out;
}

// Lowered limits stop a walk at exactly their count, as the full ones do:
// commands counted one by one, vertices once a draw reaches the limit.
TEST_F(WalkerTest, LoweredLimitsStopTheWalkAtTheirCounts) {
    // The limit covers every command, not just vertex types: the base and types 0, 1 and 2 make
    // four, which stops the first walk at list + 16. The next four set 3 to 6, and the last walk
    // has just type 7 and the end.
    ge.limits.commands = 4;
    ListBuilder l(memory, list);
    l.base(0x08000000);
    for (int i = 0; i < 8; ++i) l.vertex_type(i);
    l.end();
    EXPECT_EQ(walk(list), list + 16);
    EXPECT_FALSE(finished);
    EXPECT_EQ(ge.vertex_type, 2u);
    EXPECT_EQ(walk(list + 16), list + 32);
    EXPECT_FALSE(finished);
    EXPECT_EQ(ge.vertex_type, 6u);
    EXPECT_EQ(walk(list + 32), list + 40);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ge.vertex_type, 7u);

    // Puts the normal limits back, so that from here on the vertex count alone can stop a walk.
    ge.limits = {};
    ge.limits.walk_vertices = 10;
    constexpr u32 vertex_data = 0x08800000;
    ListBuilder d(memory, sub);
    d.base(0x08000000).vertex_type(1u << 7).vertices(vertex_data & 0xFFFFFF);
    const u32 draws_start = d.here();
    for (int i = 0; i < 5; ++i) d.prim(3, 4);
    d.end();
    u64 draws = 0;
    ge.set_draw_sink([&draws](const DrawCall&) { ++draws; });
    ::testing::internal::CaptureStdout();
    // The third draw takes the walk to 12 vertices, past 10.
    EXPECT_EQ(walk(sub), draws_start + 12);
    EXPECT_FALSE(finished);
    EXPECT_EQ(draws, 3u);
    EXPECT_EQ(ge.vertex_total, 12u);
    // The two draws left make 8 vertices, under the limit of 10 because the count begins anew, so
    // this walk reaches the end.
    EXPECT_EQ(walk(draws_start + 12), draws_start + 24);
    EXPECT_TRUE(finished);
    EXPECT_EQ(draws, 5u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" after 12 vertices in one walk; it goes on at its next walk\n"), std::string::npos) << out;
}

void write_transfer(ListBuilder& l) {
    // Each width word also carries the top address byte: 0x090000 with 0x088000 gives 0x09088000.
    // Positions and sizes pack x into the low 10 bits and y above them, and sizes are stored less
    // one, so 63 and 31 mean 64 x 32. The operand of the start command picks the pixel size, 1 for
    // 4 bytes and 0 for 2.
    l.word(cmd::transfer_source, 0x088000)
        .word(cmd::transfer_source_width, 0x090000 | 512)
        .word(cmd::transfer_destination, 0x044000)
        .word(cmd::transfer_destination_width, 480)
        .word(cmd::transfer_source_position, 3 | (5 << 10))
        .word(cmd::transfer_destination_position, 10 | (20 << 10))
        .word(cmd::transfer_size, 63 | (31 << 10))
        .word(cmd::transfer_start, 1)
        .word(cmd::transfer_start, 0)
        .end();
}

TEST_F(WalkerTest, BlockTransferReachesTheSink) {
    std::vector<BlockTransfer> transfers;
    ge.set_transfer_sink([&](const BlockTransfer& t) { transfers.push_back(t); });
    ListBuilder l(memory, list);
    write_transfer(l);
    ::testing::internal::CaptureStdout();
    walk(list);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // trace switch off
    // Each start command makes a transfer of its own. The second reuses the registers set for the
    // first and differs in its pixel size.
    ASSERT_EQ(transfers.size(), 2u);
    const BlockTransfer& t = transfers[0];
    EXPECT_EQ(t.source_address, 0x09088000u);
    EXPECT_EQ(t.source_stride, 512u);
    EXPECT_EQ(t.source_x, 3u);
    EXPECT_EQ(t.source_y, 5u);
    EXPECT_EQ(t.destination_address, 0x04044000u);  // high part zero: VRAM
    EXPECT_EQ(t.destination_stride, 480u);
    EXPECT_EQ(t.destination_x, 10u);
    EXPECT_EQ(t.destination_y, 20u);
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 32u);
    EXPECT_EQ(t.bytes_per_pixel, 4u);
    EXPECT_EQ(transfers[1].bytes_per_pixel, 2u);
}

// Trace switches are read once per process; every test case runs in its own.
TEST_F(WalkerTest, BlockTransferTraceLine) {
    // Has to come before the first walk of the process, or the switch has already been read as
    // off.
    setenv("ZORVIK_TRACE_FB_TEXTURES", "", 1);
    ListBuilder l(memory, list);
    write_transfer(l);
    ::testing::internal::CaptureStdout();
    walk(list);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fbtex] block transfer 0x9088000 (3,5 row 512) -> 0x4044000 (10,20 row 480) 64x32 "
              "x4 bytes\n"
              "[fbtex] block transfer 0x9088000 (3,5 row 512) -> 0x4044000 (10,20 row 480) 64x32 "
              "x2 bytes\n");
}

TEST_F(WalkerTest, UnhandledCommandsAreLoggedFourTimesPerCommand) {
    setenv("ZORVIK_TRACE_FB_TEXTURES", "1", 1);
    ListBuilder l(memory, list);
    // Six uses of one command go past its limit of four lines, while 0x05 and 0xF0 appear once a
    // walk and stay below it in both walks.
    for (u32 i = 0; i < 6; ++i) {
        l.word(0x03, i);
    }
    l.word(0x05, 7).word(0xF0, 0xABC).end();
    ::testing::internal::CaptureStdout();
    walk(list);
    walk(list);  // the limit is per process, not per walk
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fbtex] unhandled GE command 0x3 data=0x0\n"
              "[fbtex] unhandled GE command 0x3 data=0x1\n"
              "[fbtex] unhandled GE command 0x3 data=0x2\n"
              "[fbtex] unhandled GE command 0x3 data=0x3\n"
              "[fbtex] unhandled GE command 0x5 data=0x7\n"
              "[fbtex] unhandled GE command 0xf0 data=0xabc\n"
              "[fbtex] unhandled GE command 0x5 data=0x7\n"
              "[fbtex] unhandled GE command 0xf0 data=0xabc\n");
    // Counting does not stop with the logging: 8 commands in each of 2 walks.
    EXPECT_EQ(ge.unhandled_count, 16u);
    EXPECT_EQ(ge.regs[0x03], 5u);    // kept in regs by the command handler
    EXPECT_EQ(ge.regs[0x05], 0u);    // handled by the walker, never stored
    EXPECT_EQ(ge.regs[0xF0], 0xABCu);
}

}  // namespace
}  // namespace zorvik::gpu
