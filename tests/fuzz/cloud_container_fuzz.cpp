// The cloud file arrives from a folder another device or program may have
// written; any bytes must be refused with a message or accepted whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik::cloud;
    const std::span<const std::uint8_t> input(data, size);
    Container container;
    try {
        container = read_container(input);
    } catch (const std::exception&) {
        return 0;
    }
    // An accepted file is rewritten byte for byte, and its snapshots are
    // valid: they encode again and decode to the same files.
    const auto again = write_container(container.current, container.previous);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    const Snapshot current = decode(container.current);
    if (decode(encode(current)).files.size() != current.files.size()) std::abort();
    if (digest(current) != digest(decode(encode(current)))) std::abort();
    return 0;
}
