#pragma once

// The kernel fixture with the game's NIDs known, so that services bind by
// name as at start-up, and a way to call a bound handler on the live context
// the way an import stub does. After a call that blocks or switches, the
// live context holds another thread's registers and v0 is that thread's.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "runtime/nid_tables.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {

// Where the tests' guest strings and records live.
inline constexpr u32 scratch = 0x08B00000;
// The return address every call leaves in ra.
inline constexpr u32 call_return = 0x08900040;

class HleCallTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        runtime.nids().add_all(kestle::game_import_nids());
        for (const kestle::NidSymbol& s : runtime.nids().all()) {
            nid_of[{s.module, s.name}] = s.nid;
        }
    }

    u32 nid(const std::string& module, const std::string& name) const {
        const auto it = nid_of.find({module, name});
        EXPECT_NE(it, nid_of.end()) << module << "::" << name;
        return it != nid_of.end() ? it->second : 0;
    }

    // Arguments go to a0..a3, t0..t3; the result is v0 of the live context.
    u32 invoke(const std::string& module, const std::string& name, std::initializer_list<u32> args = {}) {
        AllegrexContext& ctx = runtime.cpu();
        u32 reg = a0;
        for (const u32 value : args) {
            ctx.gpr[reg++] = value;
        }
        ctx.gpr[ra] = call_return;
        runtime.invoke_import(module, nid(module, name), ctx);
        return ctx.gpr[v0];
    }

    u64 invoke64(const std::string& module, const std::string& name, std::initializer_list<u32> args = {}) {
        const u32 low = invoke(module, name, args);
        return u64{low} | (u64{runtime.cpu().gpr[v1]} << 32);
    }

    // A zero-terminated guest string at address; returns the address.
    u32 put_string(u32 address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            runtime.memory().store8(address + static_cast<u32>(i), static_cast<kestle::u8>(text[i]));
        }
        runtime.memory().store8(address + static_cast<u32>(text.size()), 0);
        return address;
    }

    std::map<std::pair<std::string, std::string>, u32> nid_of;
};

}  // namespace zorvik::testing
