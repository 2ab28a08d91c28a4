#pragma once

#include <span>

#include "runtime/runtime.h"
#include "runtime/translated/translated_unit.h"

namespace kestle {

// The registrations of the translated units linked into this program, in unit
// order. This target holds a weak definition with no units; the generated
// code of the main module defines the real list. It must link into the
// program as object files (an OBJECT library or a whole archive): a static
// archive member is never pulled in just to replace a weak definition.
std::span<const UnitRegistration> translated_unit_registrations();

// Registers every translated unit linked in, then all import stubs. Called
// once at start-up, before the system software is installed. The result is
// the number of functions the units added (0: the game is interpreted).
u64 register_generated_functions(Runtime& runtime);

// The same with a given list of units. The stubs always come after the units:
// each one replaces its word's translated code and overrides that unit.
u64 register_generated_functions(Runtime& runtime, std::span<const UnitRegistration> units);

}  // namespace kestle
