#include "runtime/translated/translated_unit.h"

#include <string>

namespace kestle {

void report_invalid_unit_entry(Runtime& runtime, AllegrexContext& ctx) {
    runtime.unsupported(ctx.pc, 0, "invalid internal function entry");
}

void register_translated_unit(Runtime& runtime, u32 unit, u32 base, u32 unit_size, u32 words,
                              RecompiledFunction wrapper, UnitEntry entry, std::string_view name) {
    // The unit first, so that the words below count as its own code and do
    // not override it.
    runtime.register_generated_unit(unit, base, unit_size, wrapper, entry);
    for (u32 i = 0; i < words; ++i) {
        runtime.register_function(base + 4 * i, wrapper, std::string(name));
    }
}

}  // namespace kestle
