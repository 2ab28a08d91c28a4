#pragma once

#include <vulkan/vulkan.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/types.h"

namespace zorvik::gpu {

// Hands out single descriptor sets of one layout from a list of pools that
// grows on demand, and takes them back one by one. Pools are added with more
// room once the driver refuses sets from pools that still had room by count
// (a driver may run out of descriptors before sets), up to a limit. Reaches
// Vulkan only through its Driver, so the growth can be tested without a GPU.
// Not thread-safe: the renderer's thread only.
class DescriptorPools {
public:
    struct Options {
        std::string name;  // used in every message
        std::vector<std::pair<VkDescriptorType, kestle::u32>> sizes;  // what ONE set needs
        kestle::u32 pool_sets = 0;   // sets per pool; 0 counts as 1
        kestle::u32 pool_limit = 0;  // most pools; 0 counts as 1
    };

    struct Driver {
        std::function<VkResult(const VkDescriptorPoolCreateInfo&, VkDescriptorPool&)> create_pool;
        std::function<void(VkDescriptorPool)> destroy_pool;
        std::function<VkResult(VkDescriptorPool, VkDescriptorSet&)> allocate_set;
        std::function<VkResult(VkDescriptorPool, VkDescriptorSet)> free_set;
    };

    struct Pool {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        kestle::u32 capacity = 0;
        kestle::u32 used = 0;
        bool refused = false;  // since the last set was freed into it
    };

    // Calls Vulkan on `device`, sets of `layout`, without allocation callbacks.
    static Driver vulkan(VkDevice device, VkDescriptorSetLayout layout);

    // ZORVIK_DESCRIPTOR_POOL_SETS and ZORVIK_DESCRIPTOR_POOL_LIMIT.
    static Options from_environment(Options options);

    DescriptorPools() = default;
    DescriptorPools(DescriptorPools&&) = default;
    DescriptorPools& operator=(DescriptorPools&&) = default;
    // Releases memory only: the owner calls destroy() while the device lives.
    ~DescriptorPools() = default;

    // Starts over with one pool; false (and no pool) when it cannot be made.
    bool create(Driver driver, Options options, std::string& error);
    // One set, or VK_NULL_HANDLE with a message in `error`.
    VkDescriptorSet allocate(std::string& error);
    // Gives the set back and clears the caller's handle.
    void free(VkDescriptorSet& set);
    kestle::u64 capacity() const;
    std::string summary() const;
    // Destroys every pool; the sets handed out go with them.
    void destroy();

    std::size_t pool_count() const { return pools.size(); }

private:
    bool add_pool(kestle::u32 sets, std::string& error);

    Driver driver;
    Options options;
    std::vector<Pool> pools;
    std::unordered_map<VkDescriptorSet, kestle::u32> owners;
    kestle::u64 next = 0;
    kestle::u64 peak = 0;
    kestle::u32 growth = 1;
};

}  // namespace zorvik::gpu
