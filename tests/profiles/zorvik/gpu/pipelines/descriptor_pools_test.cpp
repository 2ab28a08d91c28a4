/*
 * Drives DescriptorPools against a fake Vulkan driver that records its calls, so growth, refusals,
 * limits and error texts are checked without a device. create makes the first pool; allocate takes
 * a set from a pool with room and adds a pool when none has any, up to pool_limit; free gives a
 * set back to its pool. Results are read from the fake's records, from the error and summary
 * texts, and from printed lines that begin with [render]. Many of these texts are compared whole,
 * so rewording a message in DescriptorPools means changing the tests too.
 */
#include "profiles/zorvik/gpu/pipelines/descriptor_pools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::gpu {
namespace {

using kestle::u32;

// A driver that keeps pools and sets by handle and refuses on demand: each
// pool may run out of room before its set count (as drivers do when their
// descriptor memory is short), and single calls can be made to fail.
struct FakeDriver {
    // What a pool was created with, and the handles of the sets now live in it.
    struct FakePool {
        u32 max_sets = 0;
        std::set<std::uintptr_t> sets;
        std::vector<VkDescriptorPoolSize> sizes;
        VkDescriptorPoolCreateFlags flags = 0;
    };

    std::map<std::uintptr_t, FakePool> pools;
    std::vector<u32> made;  // maxSets of every pool made, in order
    // Pools and sets draw from this one counter, so no handle comes up twice and none is null, the
    // value that stands for a failed allocate.
    std::uintptr_t next_handle = 0x1000;
    std::optional<u32> room;  // sets a pool really holds, when fewer than max_sets
    VkResult refusal = VK_ERROR_OUT_OF_POOL_MEMORY;
    std::vector<VkResult> create_results;    // taken one per create before succeeding
    std::vector<VkResult> allocate_results;  // taken one per allocate before the normal path
    // Makes allocate report success and leave the set untouched for as long as it is on. Queued
    // allocate_results come first.
    bool success_without_set = false;
    int allocate_calls = 0;
    int free_calls = 0;
    int destroyed = 0;

    // The functions keep a pointer to this fake, so it must neither move nor be destroyed while a
    // DescriptorPools may still call them; a copy of the fake would not see the calls.
    DescriptorPools::Driver driver() {
        DescriptorPools::Driver d;
        d.create_pool = [this](const VkDescriptorPoolCreateInfo& info, VkDescriptorPool& pool) {
            if (!create_results.empty()) {
                const VkResult r = create_results.front();
                create_results.erase(create_results.begin());
                // A queued VK_SUCCESS goes on to make a pool, so a later create can be the one
                // that fails. A queued failure leaves pools and made as they were.
                if (r != VK_SUCCESS) return r;
            }
            FakePool p;
            p.max_sets = info.maxSets;
            p.flags = info.flags;
            p.sizes.assign(info.pPoolSizes, info.pPoolSizes + info.poolSizeCount);
            const std::uintptr_t handle = next_handle++;
            pools[handle] = p;
            made.push_back(info.maxSets);
            pool = reinterpret_cast<VkDescriptorPool>(handle);
            return VK_SUCCESS;
        };
        d.destroy_pool = [this](VkDescriptorPool pool) {
            pools.erase(reinterpret_cast<std::uintptr_t>(pool));
            ++destroyed;
        };
        d.allocate_set = [this](VkDescriptorPool pool, VkDescriptorSet& set) {
            ++allocate_calls;
            if (!allocate_results.empty()) {
                const VkResult r = allocate_results.front();
                allocate_results.erase(allocate_results.begin());
                // Unlike in create_pool, the queued result is final: a queued VK_SUCCESS would
                // come back without a set.
                return r;
            }
            if (success_without_set) return VK_SUCCESS;
            // at() throws for a pool that was never made or is already destroyed, so a call with a
            // stale pool fails the test.
            FakePool& p = pools.at(reinterpret_cast<std::uintptr_t>(pool));
            // With room 10 in a pool of 512, the 11th set is refused although 502 are still free
            // by count. This is how the tests tell a refusal from a full pool.
            const u32 holds = room ? std::min(*room, p.max_sets) : p.max_sets;
            if (p.sets.size() >= holds) return refusal;
            const std::uintptr_t handle = next_handle++;
            p.sets.insert(handle);
            set = reinterpret_cast<VkDescriptorSet>(handle);
            return VK_SUCCESS;
        };
        d.free_set = [this](VkDescriptorPool pool, VkDescriptorSet set) {
            ++free_calls;
            pools.at(reinterpret_cast<std::uintptr_t>(pool)).sets.erase(reinterpret_cast<std::uintptr_t>(set));
            return VK_SUCCESS;
        };
        return d;
    }
};

// With one descriptor per set, the descriptor count of a pool equals its set count. The defaults
// give pools of 512 sets, at most 32 of them.
DescriptorPools::Options texture_sets(u32 pool_sets = 512, u32 pool_limit = 32) {
    DescriptorPools::Options o;
    o.name = "texture sets";
    o.sizes = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
    o.pool_sets = pool_sets;
    o.pool_limit = pool_limit;
    return o;
}

// Two types with different counts show that each is multiplied by the sets of a pool: 3 x 4 = 12
// and 2 x 4 = 8.
DescriptorPools::Options lighting_set() {
    DescriptorPools::Options o;
    o.name = "lighting set";
    o.sizes = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    o.pool_sets = 4;
    o.pool_limit = 4;
    return o;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Searching backwards from position 0 can match only at the start of the line, so this tests for
// the prefix. Other output caught at the same time then does not upset the line counts and indices
// in the tests.
std::vector<std::string> render_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("[render] ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Allocates count sets and expects each to succeed. ASSERT macros need a function that returns
// void, so a failure is recorded with EXPECT and a null handle goes into the list. Callers may
// drop the result: the sets stay in use until they are passed to free or the pools are destroyed.
std::vector<VkDescriptorSet> take(DescriptorPools& pools, int count) {
    std::vector<VkDescriptorSet> sets;
    for (int i = 0; i < count; ++i) {
        std::string error;
        VkDescriptorSet set = pools.allocate(error);
        EXPECT_NE(set, VK_NULL_HANDLE) << "set " << i << ": " << error;
        sets.push_back(set);
    }
    return sets;
}

TEST(DescriptorPools, PoolsAreMadeForWholeSetsAndGrowWhenFull) {
    FakeDriver fake;
    DescriptorPools pools;
    std::string error;
    ASSERT_TRUE(pools.create(fake.driver(), lighting_set(), error)) << error;
    ASSERT_EQ(fake.pools.size(), 1u);
    // Refers into the fake's map, so it is valid only until the second create below destroys this
    // pool.
    const FakeDriver::FakePool& lighting = fake.pools.begin()->second;
    EXPECT_EQ(lighting.max_sets, 4u);
    EXPECT_TRUE(lighting.flags & VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
    ASSERT_EQ(lighting.sizes.size(), 2u);
    EXPECT_EQ(lighting.sizes[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    EXPECT_EQ(lighting.sizes[0].descriptorCount, 12u);
    EXPECT_EQ(lighting.sizes[1].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(lighting.sizes[1].descriptorCount, 8u);

    // Declared after pools and so destroyed before it. That works because the destructor of
    // DescriptorPools does not call the driver.
    FakeDriver textures;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pools.create(textures.driver(), texture_sets(), error)) << error;
    EXPECT_EQ(fake.pools.size(), 0u) << "starting over destroys the old pools through the old driver";
    take(pools, 512);
    const int calls_before = textures.allocate_calls;
    // The 513th set costs a single call, which goes to the new second pool; asking the full pool
    // first would make it two.
    take(pools, 1);
    const std::vector<std::string> lines = render_lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(textures.allocate_calls, calls_before + 1) << "a pool full by count is not asked";
    EXPECT_EQ(textures.made, (std::vector<u32>{512, 512}));
    EXPECT_EQ(pools.capacity(), 1024u);
    // The lines are the usage at 256 sets, the usage at 512 sets and the making of pool 2. The
    // capture began before create, so this count also shows that making the first pool prints no
    // [render] line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[render] texture sets: 512 in use (peak 512) in 1 pool of at most 32, 512 sets in all");
    EXPECT_EQ(lines[2], "[render] texture sets: pool 2 of at most 32 made, for 512 sets (512 in use)");
    EXPECT_EQ(pools.summary(), "texture sets: 513 in use (peak 513) in 2 pools of at most 32, 1024 sets in all");
}

TEST(DescriptorPools, RefusalsGrowNewPoolsUpToSixteenTimes) {
    FakeDriver fake;
    fake.room = 10;  // every pool runs out of descriptors after 10 sets
    DescriptorPools pools;
    std::string error;
    ASSERT_TRUE(pools.create(fake.driver(), texture_sets(), error));
    testing::internal::CaptureStdout();
    // Ten sets fit in each of the first five pools and nine in the sixth. Each of the five
    // refusals doubles the room for new pools until 16 x 512 = 8192, so the fifth and sixth pools
    // are the same size.
    take(pools, 59);
    const std::vector<std::string> lines = render_lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(fake.made, (std::vector<u32>{512, 1024, 2048, 4096, 8192, 8192}));

    std::vector<std::string> refusals;
    for (const std::string& line : lines) {
        if (line.find("refused") != std::string::npos) refusals.push_back(line);
    }
    ASSERT_EQ(refusals.size(), 5u);
    EXPECT_EQ(refusals[0],
              "[render] texture sets: the driver refused a set from pool 1 with 10 of 512 sets in use "
              "(VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000)); new pools get 2x the room");
    EXPECT_EQ(refusals[1],
              "[render] texture sets: the driver refused a set from pool 2 with 10 of 1024 sets in use "
              "(VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000)); new pools get 4x the room");
    EXPECT_EQ(refusals[4],
              "[render] texture sets: the driver refused a set from pool 5 with 10 of 8192 sets in use "
              "(VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000)); new pools get 16x the room");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[render] texture sets: pool 2 of at most 32 made, for 1024 sets (10 in use)"),
              lines.end());
    // The total is counted from the sizes asked for, not from what the driver really gave: 512 +
    // 1024 + 2048 + 4096 + 8192 + 8192 = 24064.
    EXPECT_EQ(pools.summary(),
              "texture sets: 59 in use (peak 59) in 6 pools of at most 32, 24064 sets in all, "
              "5 refused by the driver");

    // A refused pool is not asked again until a set is freed into it.
    const int calls = fake.allocate_calls;
    // The 60th set takes the last place in pool 6. One call means that the five refused pools were
    // skipped.
    take(pools, 1);
    EXPECT_EQ(fake.allocate_calls, calls + 1);
}

TEST(DescriptorPools, TheLimitFailsWithTheUsageLine) {
    struct Case {
        const char* what;
        std::optional<u32> room;
        VkResult refusal;
        int sets;
        int asks_on_failure;  // driver calls made by the failing allocate
        const char* error;
    };
    // With a single pool allowed, both cases end in an error that carries the usage. When the pool
    // is full by count the driver is not asked, and the error names VK_ERROR_OUT_OF_POOL_MEMORY
    // all the same; after a refusal it names the result the driver gave.
    const Case cases[] = {
        {"full by count", std::nullopt, VK_ERROR_OUT_OF_POOL_MEMORY, 512, 0,
         "vkAllocateDescriptorSets for the texture sets failed with VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000): "
         "texture sets: 512 in use (peak 512) in 1 pool of at most 1, 512 sets in all"},
        {"refused by fragmentation", 300, VK_ERROR_FRAGMENTED_POOL, 300, 1,
         "vkAllocateDescriptorSets for the texture sets failed with VK_ERROR_FRAGMENTED_POOL (-12): "
         "texture sets: 300 in use (peak 300) in 1 pool of at most 1, 512 sets in all, 1 refused by the driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDriver fake;
        fake.room = c.room;
        fake.refusal = c.refusal;
        DescriptorPools pools;
        std::string error;
        ASSERT_TRUE(pools.create(fake.driver(), texture_sets(512, 1), error));
        take(pools, c.sets);
        const int calls = fake.allocate_calls;
        EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fake.allocate_calls, calls + c.asks_on_failure);
        EXPECT_EQ(fake.made.size(), 1u);
    }
}

TEST(DescriptorPools, ZeroOptionsCountAsOne) {
    FakeDriver fake;
    DescriptorPools pools;
    std::string error;
    // Zero sets per pool and zero pools are both raised to one, so exactly one set can be handed
    // out before the limit is hit.
    DescriptorPools::Options options = texture_sets(0, 0);
    ASSERT_TRUE(pools.create(fake.driver(), options, error));
    EXPECT_EQ(fake.made, (std::vector<u32>{1}));
    take(pools, 1);
    EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE);
    EXPECT_EQ(error,
              "vkAllocateDescriptorSets for the texture sets failed with VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000): "
              "texture sets: 1 in use (peak 1) in 1 pool of at most 1, 1 sets in all");
}

TEST(DescriptorPools, FreeingGivesRoomBackAndIgnoresForeignHandles) {
    FakeDriver fake;
    fake.room = 2;
    DescriptorPools pools;
    std::string error;
    // The pool is made for 4 sets but holds 2, so the third allocate is refused, and the limit of
    // 1 rules out a second pool.
    ASSERT_TRUE(pools.create(fake.driver(), texture_sets(4, 1), error));
    std::vector<VkDescriptorSet> sets = take(pools, 2);
    EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE) << "refused, and no more pools allowed";
    EXPECT_NE(pools.summary().find("1 refused by the driver"), std::string::npos);

    pools.free(sets[0]);
    EXPECT_EQ(sets[0], VK_NULL_HANDLE);
    EXPECT_EQ(fake.free_calls, 1);
    // The free clears the mark on the pool, so the refusal is gone from the summary, while the
    // peak stays at 2.
    EXPECT_EQ(pools.summary(), "texture sets: 1 in use (peak 2) in 1 pool of at most 1, 4 sets in all");
    VkDescriptorSet again = pools.allocate(error);
    EXPECT_NE(again, VK_NULL_HANDLE) << "the refused pool is asked again after a free: " << error;

    VkDescriptorSet none = VK_NULL_HANDLE;
    pools.free(none);
    // Far above the few handles the fake counts up from 0x1000 here, so it cannot match a set that
    // was handed out. free still nulls it, but passes nothing to the driver.
    VkDescriptorSet foreign = reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0xDEAD0});
    pools.free(foreign);
    pools.free(sets[0]);  // already given back: the handle is null now
    EXPECT_EQ(foreign, VK_NULL_HANDLE);
    EXPECT_EQ(fake.free_calls, 1) << "only sets this pool set handed out reach the driver";
    EXPECT_EQ(pools.summary(), "texture sets: 2 in use (peak 2) in 1 pool of at most 1, 4 sets in all");
}

TEST(DescriptorPools, TheUsageLineMarksEachNewPeakOf256) {
    FakeDriver fake;
    DescriptorPools pools;
    std::string error;
    ASSERT_TRUE(pools.create(fake.driver(), texture_sets(), error));
    testing::internal::CaptureStdout();
    std::vector<VkDescriptorSet> sets = take(pools, 256);
    pools.free(sets.back());
    take(pools, 1);  // back to 256: a level reached before
    // Goes from 256 to 768 sets. The 512 line is printed as the first pool fills, and pool 2 is
    // made only when the 513th set is asked for, hence the order below.
    take(pools, 512);
    const std::vector<std::string> lines = render_lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[render] texture sets: 256 in use (peak 256) in 1 pool of at most 32, 512 sets in all",
                         "[render] texture sets: 512 in use (peak 512) in 1 pool of at most 32, 512 sets in all",
                         "[render] texture sets: pool 2 of at most 32 made, for 512 sets (512 in use)",
                         "[render] texture sets: 768 in use (peak 768) in 2 pools of at most 32, 1024 sets in all",
                     }));
}

TEST(DescriptorPools, DriverFailuresReachTheCaller) {
    struct Case {
        const char* what;
        VkResult result;
        bool without_set;
        const char* error;
    };
    // These results are not refusals: the error has no usage line, no pool is added, and the
    // summary reports nothing refused. A result without a known name is printed as its number, and
    // success without a set counts as a failure.
    const Case cases[] = {
        {"host memory", VK_ERROR_OUT_OF_HOST_MEMORY, false,
         "vkAllocateDescriptorSets for the texture sets failed with VK_ERROR_OUT_OF_HOST_MEMORY (-1)"},
        {"an unnamed result", VK_ERROR_UNKNOWN, false,
         "vkAllocateDescriptorSets for the texture sets failed with VkResult -13"},
        {"success without a set", VK_SUCCESS, true,
         "vkAllocateDescriptorSets for the texture sets failed with VK_SUCCESS (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDriver fake;
        DescriptorPools pools;
        std::string error;
        ASSERT_TRUE(pools.create(fake.driver(), texture_sets(), error));
        if (c.without_set) {
            fake.success_without_set = true;
        } else {
            fake.allocate_results = {c.result};
        }
        EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fake.made.size(), 1u) << "no pool is added for a failure that is not a refusal";
        EXPECT_EQ(pools.summary(), "texture sets: 0 in use (peak 0) in 1 pool of at most 32, 512 sets in all");
    }
}

TEST(DescriptorPools, PoolsThatCannotBeMadeAreTriedAgainLater) {
    FakeDriver fake;
    // Used up by the first create, so the second one below succeeds.
    fake.create_results = {VK_ERROR_OUT_OF_DEVICE_MEMORY};
    DescriptorPools pools;
    std::string error;
    EXPECT_FALSE(pools.create(fake.driver(), texture_sets(2, 4), error));
    EXPECT_EQ(error, "vkCreateDescriptorPool for the texture sets (2 sets) failed with VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)");
    // After a failed create, allocate does not try to make the first pool itself; create has to be
    // called again. The name from the failed call is kept for the message.
    EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE);
    EXPECT_EQ(error, "the texture sets have no pool");

    ASSERT_TRUE(pools.create(fake.driver(), texture_sets(2, 4), error));
    take(pools, 2);
    // Both sets of the first pool are taken, so the next allocate must add a pool and meets this
    // failure. It does not count against the pool limit, and the allocate after it succeeds.
    fake.create_results = {VK_ERROR_OUT_OF_HOST_MEMORY};
    EXPECT_EQ(pools.allocate(error), VK_NULL_HANDLE);
    EXPECT_EQ(error, "vkCreateDescriptorPool for the texture sets (2 sets) failed with VK_ERROR_OUT_OF_HOST_MEMORY (-1)");
    EXPECT_EQ(pools.pool_count(), 1u);
    EXPECT_NE(pools.allocate(error), VK_NULL_HANDLE) << "the next allocate adds the pool: " << error;
    EXPECT_EQ(pools.pool_count(), 2u);
}

TEST(DescriptorPools, DestroyReleasesEveryPoolAndTheDestructorNone) {
    FakeDriver fake;
    std::string error;
    {
        DescriptorPools pools;
        ASSERT_TRUE(pools.create(fake.driver(), texture_sets(2, 4), error));
        // Five sets in pools of two need three pools.
        take(pools, 5);
        EXPECT_EQ(fake.pools.size(), 3u);
        DescriptorPools moved;
        // The move takes over the pools and the driver: destroy on the target releases all three.
        moved = std::move(pools);
        moved.destroy();
        EXPECT_EQ(fake.destroyed, 3);
        EXPECT_TRUE(fake.pools.empty());
        EXPECT_EQ(moved.allocate(error), VK_NULL_HANDLE);
        EXPECT_EQ(error, "the texture sets have no pool");
        // destroy resets the sets in use and the pools but keeps the name, the limit and the peak,
        // and the object can be created again.
        EXPECT_EQ(moved.summary(), "texture sets: 0 in use (peak 5) in 0 pools of at most 4, 0 sets in all");

        ASSERT_TRUE(moved.create(fake.driver(), texture_sets(2, 4), error));
        // Leaves one pool alive at the end of the scope, to show that only destroy releases pools.
        // An owner has to call it while the driver can still be used.
        take(moved, 1);
    }
    EXPECT_EQ(fake.destroyed, 3) << "destruction never calls the driver";
    EXPECT_EQ(fake.pools.size(), 1u);

    DescriptorPools empty;
    EXPECT_EQ(empty.allocate(error), VK_NULL_HANDLE);
    // No create has given this object a name, hence the two spaces.
    EXPECT_EQ(error, "the  have no pool");
}

TEST(DescriptorPools, EnvironmentOverridesBothNumbers) {
    struct Case {
        const char* sets;   // nullptr: unset
        const char* limit;
        u32 texture_sets, texture_limit, lighting_sets, lighting_limit;
    };
    // The same two variables replace the numbers of both option sets; a value that is unset, zero
    // or does not begin with a digit keeps the caller's own number. Digits are read up to the
    // first other character, so "12 sets" gives 12, but a leading space or minus sign is not
    // skipped. Values above 1048576 are cut to it.
    const Case cases[] = {
        {nullptr, nullptr, 512, 32, 4, 4},
        {"0", "0", 512, 32, 4, 4},
        {"99999999", "99999999", 1048576, 1048576, 1048576, 1048576},
        {"1048576", "7", 1048576, 7, 1048576, 7},
        {"64", "abc", 64, 32, 64, 4},
        {"12 sets", "-3", 12, 32, 12, 4},
        {"", " 5", 512, 32, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sets ? c.sets : "(unset)") + " / " + (c.limit ? c.limit : "(unset)"));
        // Unsetting matters as much as setting: a null entry must not inherit a value from an
        // earlier case or from the shell that runs the tests.
        if (c.sets) setenv("ZORVIK_DESCRIPTOR_POOL_SETS", c.sets, 1); else unsetenv("ZORVIK_DESCRIPTOR_POOL_SETS");
        if (c.limit) setenv("ZORVIK_DESCRIPTOR_POOL_LIMIT", c.limit, 1); else unsetenv("ZORVIK_DESCRIPTOR_POOL_LIMIT");
        const DescriptorPools::Options textures = DescriptorPools::from_environment(texture_sets());
        const DescriptorPools::Options lighting = DescriptorPools::from_environment(lighting_set());
        EXPECT_EQ(textures.pool_sets, c.texture_sets);
        EXPECT_EQ(textures.pool_limit, c.texture_limit);
        EXPECT_EQ(lighting.pool_sets, c.lighting_sets);
        EXPECT_EQ(lighting.pool_limit, c.lighting_limit);
        // Only the two numbers may change; name and sizes come through as the caller gave them.
        EXPECT_EQ(textures.name, "texture sets");
        EXPECT_EQ(lighting.sizes.size(), 2u);
    }
}

}  // namespace
}  // namespace zorvik::gpu
