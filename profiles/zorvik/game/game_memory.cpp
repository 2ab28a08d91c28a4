/*
 * Keeps a pointer to one attached runtime, which it does not own, and lends readers a view of its
 * memory for the length of a call.
 */
#include "profiles/zorvik/game/game_memory.h"

namespace zorvik::game {

namespace {

kestle::Runtime*& attached() {
    static kestle::Runtime* runtime = nullptr;
    return runtime;
}

}  // namespace

void attach(kestle::Runtime& runtime) { attached() = &runtime; }

void detach() { attached() = nullptr; }

bool read(const std::function<void(const Ram&)>& reader) {
    kestle::Runtime* runtime = attached();
    if (runtime == nullptr) return false;
    // Comes after the null check, so an empty reader throws only while a runtime is attached.
    if (!reader) throw std::bad_function_call();
    const GuestRam view(runtime->memory());
    reader(view);
    return true;
}

}  // namespace zorvik::game
