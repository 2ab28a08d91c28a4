// PARAM.SFO files come from save folders the user offers for import and
// from the memory stick; any bytes must parse or be refused without harm.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "profiles/zorvik/savedata/param_sfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zorvik::savedata::ParamSfo;
    const auto table = ParamSfo::parse(std::span(data, size));
    if (!table) return 0;

    std::uint64_t reserved = 0;
    for (const auto& [key, entry] : table->entries()) {
        reserved += entry.max_length;
        (void)table->string(key);
        (void)table->integer(key);
        (void)table->binary(key);
        (void)table->data_offset(key);
    }
    // A parsed table written back must read back the same. Reserved areas
    // are only allocated when they are small, and key offsets are 16 bits.
    const auto bytes = reserved < (1u << 20) && size < (1u << 15) ? table->serialize() : std::vector<std::uint8_t>{};
    if (bytes.empty()) return 0;
    const auto again = ParamSfo::parse(bytes);
    if (!again || again->entries() != table->entries()) std::abort();
    return 0;
}
