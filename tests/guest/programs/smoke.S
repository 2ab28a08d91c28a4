# The smallest guest program: sums 1..10 into v0 with an Allegrex max, then spins.
.include "allegrex.inc"
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    li      $t0, 10
    move    $v0, $zero
1:  addu    $v0, $v0, $t0
    addiu   $t0, $t0, -1
    bnez    $t0, 1b
    nop
    ax_max  r_v1, r_v0, r_zero
2:  j       2b
    nop
