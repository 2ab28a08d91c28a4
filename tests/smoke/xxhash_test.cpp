// xxHash: XXH64 agrees with the published reference values, one-shot and
// streamed in uneven pieces.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace {

struct Vector {
  std::string_view input;
  std::uint64_t seed;
  std::uint64_t hash;
};

// The reference values of the xxHash authors and bindings; the 39-byte input
// also runs the 32-byte stripe loop, the seeded one the seed mixing.
constexpr Vector kVectors[] = {
    {"", 0, 0xEF46DB3751D8E999ull},
    {"a", 0, 0xD24EC4F1A98C6E5Bull},
    {"abc", 0, 0x44BC2CF5AD770999ull},
    {"xxhash", 0, 0x32DD38952C4BC720ull},
    {"xxhash", 20141025, 0xB559B98D844E0635ull},
    {"Nobody inspects the spammish repetition", 0, 0xFBCEA83C8A378BF1ull},
};

struct StateDeleter {
  void operator()(XXH64_state_t* s) const { XXH64_freeState(s); }
};

TEST(SmokeXxhash, Xxh64MatchesReferenceValues) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(XXH64(v.input.data(), v.input.size(), v.seed), v.hash)
        << "xxHash: XXH64(\"" << v.input << "\", seed " << v.seed << ")";

    std::unique_ptr<XXH64_state_t, StateDeleter> state(XXH64_createState());
    ASSERT_TRUE(state);
    ASSERT_EQ(XXH64_reset(state.get(), v.seed), XXH_OK);
    for (std::size_t at = 0, step = 1; at < v.input.size(); at += step, step += 2) {
      const std::string_view piece = v.input.substr(at, step);
      ASSERT_EQ(XXH64_update(state.get(), piece.data(), piece.size()), XXH_OK);
    }
    EXPECT_EQ(XXH64_digest(state.get()), v.hash)
        << "xxHash: streamed XXH64(\"" << v.input << "\", seed " << v.seed << ")";
  }
}

}  // namespace
