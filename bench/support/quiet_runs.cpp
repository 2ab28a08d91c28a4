// Benchmarks run guest programs thousands of times; the report each run
// prints at its end would bury their figures. VOSK_BENCH_REPORTS=1 keeps it.
#include <cstdlib>

#include "runtime/interpreter.h"

namespace {

[[maybe_unused]] const bool quiet_runs = [] {
    kestle::set_interpreter_reports(std::getenv("VOSK_BENCH_REPORTS") != nullptr);
    return true;
}();

}  // namespace
