# Calls the game's exit import through its stub (LoadExecForUser's first
# stub), then spins should the call ever return.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    jal     0x0890B958
    nop
1:  j       1b
    nop
