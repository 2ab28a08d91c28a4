/* A C guest program: proves the C side of the toolchain links at the load base. */
#include "allegrex.h"

static int table[4] = {3, 1, 4, 1};

__attribute__((section(".text.start"))) void _start(void) {
  int sum = 0;
  for (int i = 0; i < 4; ++i) sum += table[i];
  __asm__ volatile("move $v0, %0\n1: j 1b\n nop" : : "r"(sum) : "v0");
}
