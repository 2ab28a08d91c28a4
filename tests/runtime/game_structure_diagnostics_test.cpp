/*
 * Runs short scripts of guest addresses through the Runtime and compares the diagnostic text on
 * stderr, character for character, with what the watched addresses should print. A test turns a
 * diagnostic on through a KESTLE_ environment variable, lays out guest structures in memory, then
 * hands run_script its steps. A step holds an address, a name, an optional register setup whose
 * values already show in that step's line, and an optional action whose memory changes show only
 * afterwards. Switches and memory must therefore be ready before run_script is called.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch_script.h"

namespace kestle {
namespace {

// 32 MiB, so guest RAM runs from 0x08000000 up to 0x0A000000; the tests of pointers near the end
// depend on this size.
constexpr u32 kRam = 0x2000000;
// An address that prints no line in these tests, used as a plain step before or after the watched
// ones.
constexpr u32 kOther = 0x08804000;

// Guest structures the tests place in memory.
constexpr u32 kManager = 0x08C10000;
constexpr u32 kRequest = 0x08C20000;

class GameStructureDiagnosticsTest : public ::testing::Test {
protected:
    // The switches, the fallback setting and the thread identity are set through free functions,
    // not on the Runtime, so they would carry over from one test to the next. Identity 7 "main" is
    // what the expected lines show as uid=7 and name=main; setting it here also undoes the switch
    // to thread 9 made by the world-stream test.
    void SetUp() override {
        clear_dispatch_switches();
        set_interpreter_fallback_enabled(false);
        set_runtime_thread_identity(7, "main");
    }
    void TearDown() override {
        clear_dispatch_switches();
        set_interpreter_fallback_enabled(true);
    }

    // Looks the memory up through the current Runtime on each call, because two tests replace that
    // object and a kept reference would dangle.
    GuestMemory& memory() { return runtime->memory(); }
    // Loads the steps and returns what was written to stderr while they ran. Capture starts after
    // loading, so only output of the run is compared. Guest memory stays as it is between calls on
    // the same Runtime, which lets a test change a word and run again.
    std::string run_script(std::vector<ScriptStep> steps) {
        const u32 entry = load_script(*runtime, std::move(steps));
        ::testing::internal::CaptureStderr();
        runtime->run(entry, 100);
        return ::testing::internal::GetCapturedStderr();
    }
    // A request record as the allocator and the world stream keep it.
    void place_request(u32 at) {
        // The offsets correspond to the printed names: prev at 0, next at 4, size at 8, source at
        // 16, offset at 20, remaining at 24, progressed at 28 and callback at 48. The distinct
        // values make a swapped pair show up in the text.
        memory().store32(at + 0, 1);
        memory().store32(at + 4, 2);
        memory().store32(at + 8, 300);
        memory().store32(at + 16, 0x08D00000);
        memory().store32(at + 20, 5);
        memory().store32(at + 24, 6);
        memory().store32(at + 28, 7);
        memory().store32(at + 48, 0x08812340);
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own guest memory.
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(kRam);
};

TEST_F(GameStructureDiagnosticsTest, HeapDumpRowsAndFreeList) {
    setenv("KESTLE_HEAP_DIAG", "1", 1);
    memory().store32(0x08BADEF8, 0xCAFEF00D);
    // 80 words fill the 20 rows of four that the dump prints. Each word holds its own index, so a
    // wrong row or column is visible; word 2, at 0x08BC6508, is then overwritten with the head of
    // the free list.
    for (u32 k = 0; k < 80; ++k) {
        memory().store32(0x08BC6500 + 4 * k, 0x5000 + k);
    }
    // Two blocks, the second pointing just below the end of RAM.
    memory().store32(0x08BC6508, 0x08C00000);
    // A block keeps its size at 0, the previous block at 8 and the next at 12. The printed end is
    // address plus size: 0x08C00000 + 0x40 = 0x08C00040. The first block's previous word is never
    // written and prints as 0.
    memory().store32(0x08C00000, 0x40);
    memory().store32(0x08C0000C, 0x08C00100);
    memory().store32(0x08C00100, 0x80);
    memory().store32(0x08C00108, 0x08C00000);
    // Only 8 bytes remain from here to 0x0A000000, too few for a header whose next word sits at
    // offset 12, so the walk reports the pointer as invalid and ends.
    memory().store32(0x08C0010C, 0x09FFFFF8);

    std::string expected = "[heapdiag] callback entered manager=0x08BC6500 global=0xCAFEF00D\n";
    for (u32 row = 0; row < 20; ++row) {
        expected += "[heapdiag] " + hex32(0x08BC6500 + 16 * row);
        for (u32 i = 0; i < 4; ++i) {
            const u32 k = 4 * row + i;
            // k is the word's index over the whole dump, 4 * row + i; index 2 is the list head
            // stored above.
            expected += " " + hex32(k == 2 ? 0x08C00000 : 0x5000 + k);
        }
        expected += "\n";
    }
    expected +=
        "[heapdiag-free] index=0 block=0x08C00000 size=0x00000040 prev=0x00000000 next=0x08C00100 end=0x08C00040\n"
        "[heapdiag-free] index=1 block=0x08C00100 size=0x00000080 prev=0x08C00000 next=0x09FFFFF8 end=0x08C00180\n"
        "[heapdiag-free] invalid=0x09FFFFF8\n";
    EXPECT_EQ(run_script({{0x089345B0, "heap_callback"}, {kOther, "other"}}), expected);
    EXPECT_EQ(runtime->stop_reason(), "script done");

    // A free list that loops is walked 64 blocks deep and no further.
    memory().store32(0x08C0010C, 0x08C00000);
    // The second block now points back to the first, so the two repeat without ever reaching a
    // null or invalid pointer; only the depth limit can end this walk.
    std::istringstream lines(run_script({{0x089345B0, "heap_callback"}}));
    int free_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        free_lines += line.starts_with("[heapdiag-free] index=") ? 1 : 0;
    }
    EXPECT_EQ(free_lines, 64);
}

TEST_F(GameStructureDiagnosticsTest, RequestAllocatorLines) {
    setenv("KESTLE_REQUEST_ALLOC_DIAG", "1", 1);
    // The manager is found through a pointer word at gp + 0x1714, here 0x08B01714, and not through
    // gp itself. Its free and active list heads lie at 0x1AF4 and 0x1AFC.
    memory().store32(0x08B00000 + 0x1714, kManager);
    memory().store32(kManager + 0x1AF4, 0x11);
    memory().store32(kManager + 0x1AFC, 0x22);
    place_request(kRequest);

    // The switch generation is not a fixed number, so the current one is built into the expected
    // text. No case switches threads, so one reading serves them all.
    const std::string gen = std::to_string(runtime_thread_switch_generation());
    const std::string head = " uid=7 gen=" + gen + " v0=";
    const std::string manager = " manager=0x08C10000 free_head=0x00000011 active_head=0x00000022";
    const std::string request =
        " req=0x08C20000 prev=0x00000001 next=0x00000002 size=300 source=0x08D00000 offset=5 remaining=6 "
        "progressed=7 callback=0x08812340";
    // One watched address, the registers that matter there, and the full line it must print.
    // Registers that setup leaves alone keep 0x100 plus their index, such as a0 (4) as 0x104 and
    // ra (31) as 0x11F.
    struct Case {
        u32 pc;
        std::function<void(AllegrexContext&)> setup;
        std::string expected;
    };
    const Case cases[] = {
        // Manager through gp, request in v0.
        {0x08939114,
         [](AllegrexContext& c) {
             c.gpr[28] = 0x08B00000;
             c.gpr[2] = kRequest;
         },
         "[reqalloc] pc=0x08939114" + head +
             "0x08C20000 a0=0x00000104 a1=0x00000105 a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 "
             "s0=0x00000110 s1=0x00000111 s2=0x00000112 sp=0x0000011D ra=0x0000011F" +
             manager + request + "\n"},
        // Manager in s0, request in s2.
        {0x089396D8,
         [](AllegrexContext& c) {
             c.gpr[16] = kManager;
             c.gpr[18] = kRequest;
         },
         "[reqalloc] pc=0x089396D8" + head +
             "0x00000102 a0=0x00000104 a1=0x00000105 a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 "
             "s0=0x08C10000 s1=0x00000111 s2=0x08C20000 sp=0x0000011D ra=0x0000011F" +
             manager + request + "\n"},
        // No manager at this pc, request in v0.
        {0x08956258, [](AllegrexContext& c) { c.gpr[2] = kRequest; },
         "[reqalloc] pc=0x08956258" + head +
             "0x08C20000 a0=0x00000104 a1=0x00000105 a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 "
             "s0=0x00000110 s1=0x00000111 s2=0x00000112 sp=0x0000011D ra=0x0000011F" +
             request + "\n"},
        // A manager in a0 whose 0x1B00 bytes run past the end of RAM.
        {0x08939590, [](AllegrexContext& c) { c.gpr[4] = 0x09FFF000; },
         "[reqalloc] pc=0x08939590" + head +
             "0x00000102 a0=0x09FFF000 a1=0x00000105 a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 "
             "s0=0x00000110 s1=0x00000111 s2=0x00000112 sp=0x0000011D ra=0x0000011F\n"},
        // The manager pointer word through gp is 0; a1 is a request only at 0x089397CC.
        {0x089390AC, [](AllegrexContext& c) { c.gpr[28] = 0x08B10000; },
         "[reqalloc] pc=0x089390AC" + head +
             "0x00000102 a0=0x00000104 a1=0x00000105 a2=0x00000106 a3=0x00000107 t0=0x00000108 t1=0x00000109 "
             "s0=0x00000110 s1=0x00000111 s2=0x00000112 sp=0x0000011D ra=0x0000011F\n"},
    };
    for (const Case& c : cases) {
        // Copied so that the step's lambda owns its callable and does not refer to the table
        // entry.
        auto setup = c.setup;
        const std::string out = run_script({{c.pc, "alloc",
                                             [setup](AllegrexContext& ctx) {
                                                 // Numbering comes first because it fills the
                                                 // registers; in the other order it would overwrite
                                                 // the pointers placed by setup.
                                                 numbered_registers(ctx);
                                                 setup(ctx);
                                             }},
                                            {kOther, "other"}});
        EXPECT_EQ(out, c.expected) << hex32(c.pc);
    }
}

constexpr u32 kStreamManager = 0x08C30000;
// Deliberately not the manager named in the environment: the callback's own line describes the
// object in a0, while the transition and after lines watch kStreamManager. Both keep their active
// request at offset 628, and different addresses show which one was read.
constexpr u32 kStreamObject = 0x08C40000;
constexpr u32 kCallback = 0x089563C0;

TEST_F(GameStructureDiagnosticsTest, WorldStreamLinesAroundTheCalls) {
    setenv("KESTLE_WORLD_STREAM_DIAG", "1", 1);
    setenv("KESTLE_WORLD_STREAM_MANAGER", "0x08C30000", 1);
    place_request(kRequest);
    // The printed names, in this order, are f596, f600, event, active, mode, work, limit and
    // stack; the last three of these are shown in hex, decimal and decimal.
    const std::pair<u32, u32> fields[] = {{596, 0x596}, {600, 0x600}, {616, 3},   {628, 0x08C2FFFF},
                                          {636, 2},     {640, 0x08C48000}, {648, 4096}, {1036, 12}};
    for (const auto& [offset, value] : fields) {
        memory().store32(kStreamObject + offset, value);
    }

    const std::string out = run_script({
        {kOther, "start"},
        {kCallback, "callback",
         [](AllegrexContext& c) {
             numbered_registers(c);
             c.gpr[4] = kStreamObject;
             c.gpr[5] = 0x08C50000;
         },
         // The callback makes a request active and the kernel switches threads.
         [](Runtime& r, AllegrexContext&) {
             // The watched word goes from 0 to kRequest while the step runs, which yields the
             // transition line with the request's fields. The identity change in the same step
             // makes uid_before 7 and uid_after 9.
             r.memory().store32(kStreamManager + 628, kRequest);
             set_runtime_thread_identity(9, "loader");
         }},
        {0x08956408, "next",
         [](AllegrexContext& c) {
             numbered_registers(c);
             // With s0 at 0 there is no object to describe, so the line for this address ends
             // after ra.
             c.gpr[16] = 0;
         }},
        {0x08955134, "finish", nullptr, [](Runtime& r, AllegrexContext&) {
             // This step has no setup, so the registers still hold the previous step's values and
             // its manager can only come from the environment variable. Clearing the word gives a
             // transition to 0 without request fields, and no after line follows, since no request
             // is left active.
             r.memory().store32(kStreamManager + 628, 0);
         }},
    });
    // For the last step next_pc repeats its own address, as the script has no further step to move
    // on to.
    EXPECT_EQ(out,
              "[worlddiag] pc=0x089563C0 uid=7 a0=0x08C40000 a1=0x08C50000 ra=0x0000011F req=0x08C50000 "
              "f596=0x00000596 f600=0x00000600 event=3 active=0x08C2FFFF mode=2 work=0x08C48000 limit=4096 stack=12 "
              "manager=0x08C40000 active_before=0x08C2FFFF pending_v0=0x00000102\n"
              "[worlddiag-transition] dispatch_pc=0x089563C0 uid_before=7 uid_after=9 manager=0x08C30000 "
              "active=0x00000000->0x08C20000 next_pc=0x08956408 source=0x08D00000 offset=5 remaining=6 "
              "progressed=7 callback=0x08812340\n"
              "[worlddiag-after] dispatch_pc=0x089563C0 uid_before=7 uid_after=9 manager=0x08C30000 "
              "active_after=0x08C20000 next_pc=0x08956408\n"
              "[worlddiag] pc=0x08956408 uid=9 a0=0x00000104 a1=0x00000105 ra=0x0000011F\n"
              "[worlddiag-after] dispatch_pc=0x08956408 uid_before=9 uid_after=9 manager=0x08C30000 "
              "active_after=0x08C20000 next_pc=0x08955134\n"
              "[worlddiag] pc=0x08955134 uid=9 a0=0x00000104 a1=0x00000105 ra=0x0000011F manager=0x08C30000 "
              "active_before=0x08C20000 pending_v0=0x00000102\n"
              "[worlddiag-transition] dispatch_pc=0x08955134 uid_before=9 uid_after=9 manager=0x08C30000 "
              "active=0x08C20000->0x00000000 next_pc=0x08955134\n");
    EXPECT_EQ(runtime->stop_reason(), "script done");
}

TEST_F(GameStructureDiagnosticsTest, WorldStreamStopsBeforeTheCallback) {
    for (const bool lines : {false, true}) {
        // Drops what the previous pass set, so the first pass runs with the stop switch alone and
        // the second with the lines as well.
        clear_dispatch_switches();
        setenv("KESTLE_WORLD_STREAM_STOP_AT_CALLBACK", "1", 1);
        if (lines) {
            setenv("KESTLE_WORLD_STREAM_DIAG", "1", 1);
        }
        runtime = std::make_unique<Runtime>(kRam);
        const std::string out = run_script({{kOther, "start"}, {kCallback, "callback"}, {kOther, "after"}});
        // No setup fills the registers, so they print as 0 and no object is described. The line
        // comes out even though the run stops at this address.
        EXPECT_EQ(out, lines ? "[worlddiag] pc=0x089563C0 uid=7 a0=0x00000000 a1=0x00000000 ra=0x00000000\n" : "");
        EXPECT_EQ(runtime->stop_reason(), "World-stream diagnostic stop at callback 0x089563C0");
        // One step, the start, has run; the index still points at the callback.
        EXPECT_EQ(g_script_at, 1u) << "the callback must not run";
    }
}

constexpr u32 kFileManager = 0x08C70000;

TEST_F(GameStructureDiagnosticsTest, FileObjectLinesOnOpenNullSeekAndChange) {
    setenv("KESTLE_FILE_OBJECT_DIAG", "1", 1);
    const std::string path = "disc0:/DATA.BIN";
    // The extra byte copies the terminating zero, which marks where the guest string ends.
    memory().copy_in(0x08C60000, std::span(reinterpret_cast<const u8*>(path.c_str()), path.size() + 1));
    // Offsets 624 and 644 are printed as fileobj and offset, and 648 as length, where the
    // world-stream line calls the same offset limit.
    const std::pair<u32, u32> fields[] = {{596, 0x596},      {600, 0x600}, {616, 1},          {624, 0x08C71000},
                                          {628, 0x08C72000}, {636, 2},     {640, 0x08C73000}, {644, 2048},
                                          {648, 65536}};
    for (const auto& [offset, value] : fields) {
        memory().store32(kFileManager + offset, value);
    }
    // Builds a step setup that numbers the registers and then replaces one: index 4 is a0, 5 is a1
    // and 17 is s1, depending on where the watched address expects its object.
    auto with = [](u32 index, u32 value) {
        return [index, value](AllegrexContext& c) {
            numbered_registers(c);
            c.gpr[index] = value;
        };
    };

    // A manager's line appears when its fields differ from those last printed, even across
    // addresses. The read step finds the same values as attach and prints nothing; its action then
    // changes the active word, so the line appears at poll. Seeks print only when their object
    // register is 0.
    const std::string out = run_script({
        {0x08938F04, "open", with(4, 0x08C60000)},
        {0x08955DCC, "attach", with(4, kFileManager)},
        {0x08955DCC, "attach", with(4, kFileManager)},  // unchanged: no line
        {0x08955DFC, "read", with(17, kFileManager),
         [](Runtime& r, AllegrexContext&) { r.memory().store32(kFileManager + 628, 0x08C74000); }},
        {0x08955E58, "poll", with(17, kFileManager)},  // sees the new active value
        {0x089394A4, "seek_a1", with(5, 0x08C75000)},  // an object: no line
        {0x08938F7C, "seek_a0", with(4, 0)},
        {kOther, "other"},
    });
    const std::string regs_tail = " a2=0x00000106 a3=0x00000107 s0=0x00000110";
    EXPECT_EQ(out,
              "[fileobj] pc=0x08938F04 uid=7 name=main v0=0x00000102 a0=0x08C60000 a1=0x00000105" + regs_tail +
                  " s1=0x00000111 sp=0x0000011D ra=0x0000011F path=\"disc0:/DATA.BIN\"\n"
                  "[fileobj] pc=0x08955DCC uid=7 name=main v0=0x00000102 a0=0x08C70000 a1=0x00000105" +
                  regs_tail +
                  " s1=0x00000111 sp=0x0000011D ra=0x0000011F manager=0x08C70000 f596=0x00000596 f600=0x00000600 "
                  "event=1 fileobj=0x08C71000 active=0x08C72000 mode=2 work=0x08C73000 offset=2048 length=65536\n"
                  "[fileobj] pc=0x08955E58 uid=7 name=main v0=0x00000102 a0=0x00000104 a1=0x00000105" +
                  regs_tail +
                  " s1=0x08C70000 sp=0x0000011D ra=0x0000011F manager=0x08C70000 f596=0x00000596 f600=0x00000600 "
                  "event=1 fileobj=0x08C71000 active=0x08C74000 mode=2 work=0x08C73000 offset=2048 length=65536\n"
                  "[fileobj] pc=0x08938F7C uid=7 name=main v0=0x00000102 a0=0x00000000 a1=0x00000105" +
                  regs_tail + " s1=0x00000111 sp=0x0000011D ra=0x0000011F\n");
    EXPECT_EQ(runtime->stop_reason(), "script done");
}

TEST_F(GameStructureDiagnosticsTest, FileObjectStopsBeforeANullSeek) {
    for (const bool lines : {false, true}) {
        clear_dispatch_switches();
        setenv("KESTLE_FILE_OBJECT_STOP_ON_NULL", "1", 1);
        if (lines) {
            setenv("KESTLE_FILE_OBJECT_DIAG", "1", 1);
        }
        // A new Runtime gives the pass clean registers and memory and a stop reason of its own.
        runtime = std::make_unique<Runtime>(kRam);
        // A seek on an object goes on; the seek on none stops before it runs.
        const std::string out = run_script({{0x08938F7C, "seek_a0", [](AllegrexContext& c) { c.gpr[4] = 0x08C75000; }},
                                            {0x089394A4, "seek_a1", [](AllegrexContext& c) { c.gpr[5] = 0; }},
                                            {kOther, "other"}});
        // a0 still holds 0x08C75000 from the first seek because the second setup touches only a1.
        // The register that decides differs by address: a0 at 0x08938F7C, a1 at 0x089394A4.
        EXPECT_EQ(out, lines ? "[fileobj] pc=0x089394A4 uid=7 name=main v0=0x00000000 a0=0x08C75000 "
                               "a1=0x00000000 a2=0x00000000 a3=0x00000000 s0=0x00000000 s1=0x00000000 "
                               "sp=0x00000000 ra=0x00000000\n"
                             : "");
        EXPECT_EQ(runtime->stop_reason(), "File-object diagnostic stop before null seek at 0x089394A4");
        EXPECT_EQ(g_script_at, 1u) << "the seek must not run";
    }
}

}  // namespace
}  // namespace kestle
