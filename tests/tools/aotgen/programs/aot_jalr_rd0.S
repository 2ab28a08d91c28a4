# JALR with rd 0: the one instruction form whose translation (no link, as on
# the hardware) knowingly differs from the interpreter (which links r31).
    .set noreorder
    .include "allegrex.inc"
    .section .text.start, "ax"
    .globl _start
_start:
    la      $t1, target
    move    $ra, $zero
    ax_special r_t1, 0, 0, 0, 0x09
    addiu   $v0, $v0, 1
target:
    li      $t0, 0x08800000
    jr      $t0
    nop
