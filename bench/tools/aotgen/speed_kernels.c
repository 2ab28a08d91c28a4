/* The speed kernels as a guest program: runs the kernel that the host's
   parameter block names and leaves its result in the mailbox. */
#include "speed_kernels.h"

__asm__(".section .text.start, \"ax\"\n"
        ".set noreorder\n"
        ".globl _start\n"
        "_start:\n"
        "    li $sp, 0x09F00000\n"
        "    jal kernel_main\n"
        "    nop\n"
        "    li $t0, 0x08800000\n"
        "    jr $t0\n"
        "    nop\n"
        ".set reorder\n"
        ".previous\n");

void kernel_main(void) {
    volatile unsigned* params = (volatile unsigned*)SK_PARAMS;
    volatile unsigned* results = (volatile unsigned*)SK_RESULTS;
    results[0] = sk_run(params[SK_PARAM_KERNEL], params[SK_PARAM_SIZE], params[SK_PARAM_ROUNDS], (void*)SK_DATA);
    results[1] = 0xC0FFEEu;
}
