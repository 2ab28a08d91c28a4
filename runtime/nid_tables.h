#pragma once

#include <span>

#include "runtime/types.h"

namespace kestle {

// One constant record of a built-in NID table.
struct NidRecord {
    const char* module;
    u32 nid;
    const char* name;
};

// The records every NidRegistry starts with.
std::span<const NidRecord> builtin_nid_records();

// The functions the game imports; the program entry adds them to the
// registry right after building the Runtime.
std::span<const NidRecord> game_import_nids();

}  // namespace kestle
