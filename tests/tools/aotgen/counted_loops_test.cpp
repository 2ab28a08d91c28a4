// Versioning counted loops: a loop gets its untested copy only when its
// passes are counted at its head, and is left alone when anything in it
// could leave it, call out, or change a register the count relies on.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/aotgen/code_text.h"
#include "tools/aotgen/counted_loops.h"

namespace kestle::aotgen {
namespace {

constexpr u32 kHead = 0x08804000;

struct Slot {
    u32 word;
    std::vector<std::string> lines;
};

// The loop of a byte sum: lbu t0, 0(a0); addiu a0, a0, 1; bne a0, a1, back;
// addu v0, v0, t0 in the delay slot.
std::vector<Slot> byte_sum() {
    return {
        {0x90880000, {"g8 = static_cast<u32>(fast.aot_load8(g4));"}},
        {0x24840001, {"g4 = g4 + 0x00000001u;"}},
        {0x1485FFFD,
         {"{", "    [[maybe_unused]] const bool taken = g4 != g5;", "    g2 = g2 + g8;", "    if (taken) {",
          "        goto s0;", "    }", "}", "goto s4;"}},
        {0x00481021, {"g2 = g2 + g8;"}},
    };
}

std::string text_of(const std::vector<Slot>& slots) {
    std::string text;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        text += format("s%zu:\n{\n    // %s: %s op\n", i, hex_literal(kHead + 4 * static_cast<u32>(i)).c_str(),
                       hex_literal(slots[i].word).c_str());
        for (const std::string& line : slots[i].lines) text += "    " + line + "\n";
        text += "}\n";
    }
    return text;
}

std::string versioned(const std::vector<Slot>& slots) {
    return version_counted_loops(text_of(slots), [&](u32 address) -> std::optional<u32> {
        const u32 i = (address - kHead) / 4;
        if (address < kHead || i >= slots.size()) return std::nullopt;
        return slots[i].word;
    });
}

TEST(CountedLoops, ACountedLoopRunsItsCopyWhenTheHeadFindsItsAccessesInRam) {
    const std::string out = versioned(byte_sum());
    EXPECT_NE(out.find("further_passes(g4 + 0x00000001u, g5, 0x00000001u, "
                       "kestle::GuestMemory::AotPartView::LoopTest::not_equal, false)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("if (passes != 0 && fast.loads_stay_in_ram(g4 + 0x00000000u, 0x00000001u, passes)) goto vs0;"),
              std::string::npos)
        << out;
    // The original goes round from after the test, the copy round itself,
    // untested; both leave the same way.
    const std::size_t copy = out.find("vs0:\n");
    ASSERT_NE(copy, std::string::npos) << out;
    const std::string original = out.substr(0, copy);
    const std::string copied = out.substr(copy);
    EXPECT_NE(original.find("us0:\n"), std::string::npos);
    EXPECT_NE(original.find("goto us0;"), std::string::npos);
    EXPECT_NE(original.find("fast.aot_load8(g4)"), std::string::npos);
    EXPECT_NE(copied.find("goto vs0;"), std::string::npos);
    EXPECT_NE(copied.find("fast.aot_load8_in_ram(g4)"), std::string::npos);
    EXPECT_NE(copied.find("goto s4;"), std::string::npos);
    EXPECT_EQ(copied.find("s1:"), std::string::npos);
}

TEST(CountedLoops, LeftAloneWhereTheCountOrTheWayOutIsNotCertain) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Slot>&)> change;
    };
    const std::vector<Case> cases = {
        {"a call", [](auto& s) { s[1].lines.push_back("if (!rt.invoke_chained_call(ctx, &view)) return 0u;"); }},
        {"another way out", [](auto& s) { s[0].lines.push_back("if (g8 == 0u) goto s9;"); }},
        {"the bound written", [](auto& s) { s[1].lines.push_back("g5 = g5 + 0x00000001u;"); }},
        {"the counter stepped twice", [](auto& s) { s[0].lines.push_back("g4 = g4 + 0x00000001u;"); }},
        {"the counter stepped in place", [](auto& s) { s[0].lines.push_back("g4 += 2u;"); }},
        {"the counter's address taken", [](auto& s) { s[0].lines.push_back("step_by(&g4);"); }},
        {"a likely branch", [](auto& s) { s[2].word = 0x5485FFFD; }},
        {"a branch elsewhere", [](auto& s) { s[2].word = 0x1485FFFC; }},
        {"no access with a known step",
         [](auto& s) {
             s[0] = {0x91280000, {"g8 = static_cast<u32>(fast.aot_load8(g9));"}};
             s[1].lines.push_back("g9 = g9 ^ g8;");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Slot> slots = byte_sum();
        c.change(slots);
        EXPECT_EQ(versioned(slots), text_of(slots));
    }
}

}  // namespace
}  // namespace kestle::aotgen
