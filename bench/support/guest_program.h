#pragma once

// A guest executable for the benchmarks, loaded at the game's base and run
// translated (its units registered, no interpreter behind them) or in the
// interpreter, until it jumps to the exit word.

#include <span>
#include <string>

#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/translated/translated_unit.h"

namespace vosk::bench {

class GuestProgram {
public:
    static constexpr kestle::u32 exit_word = 0x08800000u;

    GuestProgram(const char* elf, std::span<const kestle::UnitRegistration> units, bool translated)
        : runtime_(0x2000000), translated_(translated) {
        const kestle::Elf32Image image = kestle::Elf32Image::from_file(elf);
        image.load_into(runtime_.memory(), 0x08804000);
        entry_ = image.entry();
        if (translated) {
            for (const kestle::UnitRegistration r : units) r(runtime_);
        }
        runtime_.register_function(exit_word, guest_exit, "guest_exit");
    }

    kestle::GuestMemory& memory() { return runtime_.memory(); }
    const kestle::GuestMemory& memory() const { return runtime_.memory(); }

    // From a fresh context; true when the program reached the exit word.
    bool run(kestle::u64 max_dispatches = ~kestle::u64{0}) {
        runtime_.cpu() = kestle::AllegrexContext();
        runtime_.cpu().eat_vfpu_prefixes();
        kestle::set_interpreter_fallback_enabled(!translated_);
        runtime_.run(entry_, max_dispatches);
        kestle::set_interpreter_fallback_enabled(true);
        return runtime_.stop_reason() == "guest exited";
    }
    const std::string& stop_reason() const { return runtime_.stop_reason(); }

private:
    static void guest_exit(kestle::Runtime& rt, kestle::AllegrexContext&) { rt.stop("guest exited"); }

    kestle::Runtime runtime_;
    bool translated_;
    kestle::u32 entry_ = 0;
};

}  // namespace vosk::bench
