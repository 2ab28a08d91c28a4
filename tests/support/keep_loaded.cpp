// Preloaded into the tests of a sanitizer build (scripts/test): dlclose()
// leaves every library mapped. Mesa's driver and the X libraries SDL opens
// keep allocations that only their own globals point at; once the Vulkan
// loader or SDL unloads them, LeakSanitizer reports those as leaks from an
// "unknown module" that no suppression can name. Kept mapped, they stay
// reachable, and a leak of our own still shows with its whole stack.
extern "C" int dlclose(void*) { return 0; }
