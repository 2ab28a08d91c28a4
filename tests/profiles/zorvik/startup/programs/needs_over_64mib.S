# Fits no PSP memory model: its zeroed data ends above 0x0C000000.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       _start
    nop
    .section .bss
    .space  0x4000000
