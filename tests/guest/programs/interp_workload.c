/* The C workload under the interpreter: CRC-32 over a generated buffer,
   float matrix products, recursion, sorting, a jump table, divisions and
   unaligned fields. Sizes come from the host's parameter block. */
#include "interp_workload.h"

__asm__(".section .text.start, \"ax\"\n"
        ".set noreorder\n"
        ".globl _start\n"
        "_start:\n"
        "    li $sp, 0x09F00000\n"
        "    jal workload_main\n"
        "    nop\n"
        "    li $t0, 0x08800000\n"
        "    jr $t0\n"
        "    nop\n"
        ".set reorder\n"
        ".previous\n");

static unsigned crc_table[256];

void workload_main(void) {
    volatile unsigned* params = (volatile unsigned*)WL_PARAMS;
    volatile unsigned* results = (volatile unsigned*)WL_RESULTS;
    unsigned char* buffer = (unsigned char*)WL_BUFFER;
    const unsigned crc_bytes = params[WL_PARAM_CRC_BYTES];

    wl_fill(buffer, crc_bytes, 12345u);
    wl_crc_table(crc_table);
    results[0] = wl_crc32(buffer, crc_bytes, crc_table);
    unsigned element = 0;
    results[1] = wl_matrix(params[WL_PARAM_MATRIX_ROUNDS], &element);
    results[2] = element;
    results[3] = (unsigned)wl_fib((int)params[WL_PARAM_FIB]);
    results[4] = wl_sort(99u);
    int s = 0;
    for (int i = -2; i < 14; ++i) s = s * 3 + wl_switch(i);
    results[5] = (unsigned)s;
    results[6] = (unsigned)wl_divisions(7u);
    results[7] = wl_unaligned(3u);
    results[8] = 0xC0FFEEu;
}
