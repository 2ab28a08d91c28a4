#pragma once

// The signals that ask the program to stop (SIGINT, SIGTERM). The first one
// calls `first` from the signal handler, which may only touch lock-free
// atomics; a second one while the program is stopping ends it at once with
// 128 + the signal's number, as a shell reports a killed program.
// Installed before SDL starts, so SDL leaves both signals to this handler
// instead of turning them into quit events.

namespace vosk::platform {

using StopSignalHandler = void (*)(int signal) noexcept;

void handle_stop_signals(StopSignalHandler first);

}  // namespace vosk::platform
