/*
 * Keeps the process's one Counters pointer and hands out a do-nothing object while none is
 * installed, so callers need no null check.
 */
#include "profiles/zorvik/game/perf/perf_counters.h"

namespace zorvik::perf {

namespace {

Counters*& installed() {
    static Counters* counters = nullptr;
    return counters;
}

}  // namespace

void install_counters(Counters* counters) { installed() = counters; }

Counters& counters() {
    static Counters none;
    Counters* current = installed();
    return current != nullptr ? *current : none;
}

}  // namespace zorvik::perf
