/* C guest programs: the Allegrex macros, usable from inline assembly. */
#ifndef VOSK_GUEST_ALLEGREX_H
#define VOSK_GUEST_ALLEGREX_H
__asm__(".include \"allegrex.inc\"");
#endif
