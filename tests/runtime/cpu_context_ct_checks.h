#pragma once

// The comparison behind the compile-time form tests: every compile-time
// (template) instance that translated code uses must give the bits of its
// run-time form, on random contexts full of NaN payloads, infinities, -0 and
// random prefixes. The instances are spread over several files so they
// compile in parallel.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>

#include "runtime/cpu_context.h"
#include "tests/runtime/vfpu_test_support.h"

namespace kestle::test {

inline constexpr int rounds = 400;

template <std::uint32_t... R>
struct Regs {
    static constexpr std::size_t count = sizeof...(R);
};

template <std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D, std::uint32_t E = 0>
struct P {};

template <typename... Ps>
struct List {
    static constexpr std::size_t count = sizeof...(Ps);
};

// Calls `check` with each form of the list, in order.
template <typename Check, typename... Ps>
void check_each(List<Ps...>, Check check) {
    (check(Ps{}), ...);
}

inline std::string name(const char* family, std::initializer_list<std::uint32_t> params) {
    std::string s = family;
    s += '<';
    bool first = true;
    for (std::uint32_t p : params) {
        if (!first) s += ',';
        s += std::to_string(p);
        first = false;
    }
    return s + '>';
}

using Op = std::function<void(AllegrexContext&, float*)>;
using Allowance = std::function<bool(const AllegrexContext& ct, const AllegrexContext& rt)>;

// Both forms run on copies of one random context and one random operand
// buffer; context and buffer must end up identical.
inline void expect_same(const std::string& what, const Op& ct, const Op& rt, std::uint32_t seed,
                        const Allowance& allowed = nullptr) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        AllegrexContext a = random_context(rng);
        AllegrexContext b = a;
        float buf_a[16];
        for (auto& f : buf_a) f = from_bits(random_float_bits(rng));
        float buf_b[16];
        std::memcpy(buf_b, buf_a, sizeof buf_a);
        ct(a, buf_a);
        rt(b, buf_b);
        if (std::memcmp(buf_a, buf_b, sizeof buf_a) != 0) {
            ADD_FAILURE() << what << ": operand buffers differ in round " << round;
            return;
        }
        if (!same_bits(a, b) && !(allowed && allowed(a, b))) {
            ADD_FAILURE() << what << ": contexts differ in round " << round << "\n" << context_difference(a, b);
            return;
        }
    }
}

inline std::uint32_t seed_of(const std::string& s) { return static_cast<std::uint32_t>(std::hash<std::string>{}(s)); }

// The destination-prefix half of the prefix forms' table, compiled in a file
// of its own (cpu_context_ct_destination_prefix_test.cpp).
void check_destination_prefix_forms();

}  // namespace kestle::test
