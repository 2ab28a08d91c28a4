// Snapshot encodings are read out of the cloud file and out of backups.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "profiles/zorvik/cloud/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik::cloud;
    Snapshot snapshot;
    try {
        snapshot = decode(std::span(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    // Whatever decodes is valid, so it encodes (sorted) and decodes back.
    const auto bytes = encode(snapshot);
    if (bytes.size() != size) std::abort();
    if (decode(bytes).files.size() != snapshot.files.size()) std::abort();
    return 0;
}
