/*
 * Serves each request for a descriptor set by trying the pools in a ring, starting with the one
 * that delivered last, and adds a pool when every one is full or refused. create() has to run
 * first, because it installs the driver and makes the first pool. The owners map records which
 * pool index each live set came from; those indices stay valid because pools are only appended
 * until all are cleared together. Freeing a set makes its pool eligible again.
 */
#include "profiles/zorvik/gpu/pipelines/descriptor_pools.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/gpu/device_facts.h"

namespace zorvik::gpu {
namespace {

using kestle::u32;
using kestle::u64;

// The multiplier doubles with each refusal, through 1, 2, 4 and 8 to 16, and then stays there.
constexpr u32 max_growth = 16;
constexpr u64 most_from_environment = 1048576;

void write_line(const std::string& text) { std::cout << text << '\n' << std::flush; }

// Leading decimal digits, capped; nullopt-like 0 when there are none.
u64 environment_number(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return 0;
    u64 value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<u64>(*p - '0');
        // Stopping at the first excess keeps the multiplication from overflowing and the result
        // within u32: 99999999 ends at its seventh digit and gives 1048576.
        if (value > most_from_environment) return most_from_environment;
    }
    return value;
}

}  // namespace

// The lambdas hold copies of the device and layout handles, so both objects must outlive the last
// call through the returned Driver.
DescriptorPools::Driver DescriptorPools::vulkan(VkDevice device, VkDescriptorSetLayout layout) {
    Driver d;
    d.create_pool = [device](const VkDescriptorPoolCreateInfo& info, VkDescriptorPool& pool) {
        return vkCreateDescriptorPool(device, &info, nullptr, &pool);
    };
    d.destroy_pool = [device](VkDescriptorPool pool) { vkDestroyDescriptorPool(device, pool, nullptr); };
    d.allocate_set = [device, layout](VkDescriptorPool pool, VkDescriptorSet& set) {
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = pool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        return vkAllocateDescriptorSets(device, &info, &set);
    };
    d.free_set = [device](VkDescriptorPool pool, VkDescriptorSet set) {
        return vkFreeDescriptorSets(device, pool, 1, &set);
    };
    return d;
}

// An unset variable, a zero or text that does not start with a digit leaves the option as the
// caller gave it.
DescriptorPools::Options DescriptorPools::from_environment(Options options) {
    if (const u64 sets = environment_number("ZORVIK_DESCRIPTOR_POOL_SETS"); sets > 0) {
        options.pool_sets = static_cast<u32>(sets);
    }
    if (const u64 limit = environment_number("ZORVIK_DESCRIPTOR_POOL_LIMIT"); limit > 0) {
        options.pool_limit = static_cast<u32>(limit);
    }
    return options;
}

bool DescriptorPools::create(Driver new_driver, Options new_options, std::string& error) {
    // The old pools must go through the old driver, so this comes before the new one is installed.
    if (driver.destroy_pool) {
        for (const Pool& p : pools) driver.destroy_pool(p.pool);
    }
    pools.clear();
    owners.clear();
    next = 0;
    driver = std::move(new_driver);
    options = std::move(new_options);
    // Vulkan requires room for at least one set in a pool, and the limit must allow the first
    // pool.
    options.pool_sets = std::max<u32>(options.pool_sets, 1);
    options.pool_limit = std::max<u32>(options.pool_limit, 1);
    growth = 1;
    return add_pool(options.pool_sets, error);
}

bool DescriptorPools::add_pool(u32 sets, std::string& error) {
    std::vector<VkDescriptorPoolSize> sizes;
    sizes.reserve(options.sizes.size());
    // Sizes are given per set: 2 descriptors of a type for 64 sets ask for 128.
    for (const auto& [type, count] : options.sizes) sizes.push_back(VkDescriptorPoolSize{type, count * sets});
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Sets are given back one by one as textures and targets go.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = sets;
    info.poolSizeCount = static_cast<u32>(sizes.size());
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = driver.create_pool(info, pool);
    if (result != VK_SUCCESS) {
        error = "vkCreateDescriptorPool for the " + options.name + " (" + std::to_string(sets) + " sets) failed with " +
                describe_result(result);
        return false;
    }
    // Recorded only after success, so a failed call leaves the list as it was.
    pools.push_back(Pool{pool, sets, 0, false});
    if (pools.size() >= 2) {
        write_line("[render] " + options.name + ": pool " + std::to_string(pools.size()) + " of at most " +
                   std::to_string(options.pool_limit) + " made, for " + std::to_string(sets) + " sets (" +
                   std::to_string(owners.size()) + " in use)");
    }
    return true;
}

VkDescriptorSet DescriptorPools::allocate(std::string& error) {
    if (pools.empty()) {
        error = "the " + options.name + " have no pool";
        return VK_NULL_HANDLE;
    }
    // Reported when every pool is full by count and the driver was not asked at all.
    VkResult last_refusal = VK_ERROR_OUT_OF_POOL_MEMORY;
    for (;;) {
        const u64 count = pools.size();
        for (u64 i = 0; i < count; ++i) {
            // With three pools and next at 2, the order is 2, 0, 1. The modulo is valid because
            // the list was found non-empty above.
            const u64 index = (next + i) % count;
            Pool& p = pools[index];
            // Full pools are known without asking; refused ones stay refused
            // until a set is freed into them.
            if (p.refused || p.used == p.capacity) continue;
            VkDescriptorSet set = VK_NULL_HANDLE;
            const VkResult result = driver.allocate_set(p.pool, set);
            if (result == VK_SUCCESS && set != VK_NULL_HANDLE) {
                ++p.used;
                owners[set] = static_cast<u32>(index);
                next = index;
                const u64 in_use = owners.size();
                if (in_use > peak) {
                    peak = in_use;
                    // Tied to a new peak, so usage swinging around 256 does not repeat the line.
                    if (in_use % 256 == 0) write_line("[render] " + summary());
                }
                return set;
            }
            // Only these two results mean that another pool may still help; any other failure ends
            // the call below.
            if (result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL) {
                p.refused = true;
                last_refusal = result;
                // Affects only pools made later: with 64 sets per pool, the first refusal makes
                // the next pool 128 sets large.
                growth = std::min(growth * 2, max_growth);
                write_line("[render] " + options.name + ": the driver refused a set from pool " +
                           std::to_string(index + 1) + " with " + std::to_string(p.used) + " of " +
                           std::to_string(p.capacity) + " sets in use (" + describe_result(result) + "); new pools get " +
                           std::to_string(growth) + "x the room");
                continue;
            }
            error = "vkAllocateDescriptorSets for the " + options.name + " failed with " + describe_result(result);
            return VK_NULL_HANDLE;
        }
        // Each round either returns, stops here or adds a pool, so the limit also bounds the loop.
        if (pools.size() >= options.pool_limit) break;
        if (!add_pool(options.pool_sets * growth, error)) return VK_NULL_HANDLE;
        // The next round starts with the new pool instead of passing the exhausted ones first.
        next = pools.size() - 1;
    }
    error = "vkAllocateDescriptorSets for the " + options.name + " failed with " + describe_result(last_refusal) + ": " +
            summary();
    return VK_NULL_HANDLE;
}

void DescriptorPools::free(VkDescriptorSet& set) {
    if (set == VK_NULL_HANDLE) return;
    // A set that owners does not know never reaches the driver; only the caller's handle is
    // cleared.
    if (const auto found = owners.find(set); found != owners.end()) {
        Pool& p = pools[found->second];
        driver.free_set(p.pool, set);
        if (p.used > 0) --p.used;
        // The freed set returned descriptors to this pool, so asking the driver again can succeed.
        p.refused = false;
        owners.erase(found);
    }
    set = VK_NULL_HANDLE;
}

kestle::u64 DescriptorPools::capacity() const {
    u64 total = 0;
    for (const Pool& p : pools) total += p.capacity;
    return total;
}

std::string DescriptorPools::summary() const {
    const u64 refused = static_cast<u64>(std::count_if(pools.begin(), pools.end(), [](const Pool& p) { return p.refused; }));
    std::string text = options.name + ": " + std::to_string(owners.size()) + " in use (peak " + std::to_string(peak) +
                       ") in " + std::to_string(pools.size()) + " pool" + (pools.size() == 1 ? "" : "s") +
                       " of at most " + std::to_string(options.pool_limit) + ", " + std::to_string(capacity()) +
                       " sets in all";
    if (refused > 0) text += ", " + std::to_string(refused) + " refused by the driver";
    return text;
}

// The GPU must have finished with the sets. Afterwards allocate() reports that there is no pool
// instead of growing, until create() runs again. A repeated call finds nothing to destroy.
void DescriptorPools::destroy() {
    if (driver.destroy_pool) {
        for (const Pool& p : pools) driver.destroy_pool(p.pool);
    }
    pools.clear();
    owners.clear();
    next = 0;
}

}  // namespace zorvik::gpu
