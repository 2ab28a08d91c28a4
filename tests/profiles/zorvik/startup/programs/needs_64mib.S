# Loads into the 64 MiB model only: its zeroed data ends above 0x0A000000.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       _start
    nop
    .section .bss
    .space  0x2000000
