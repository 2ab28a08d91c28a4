# Code that runs off the end of unit 0 into unit 1, and a branch whose
# delay slot is entered directly.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       near_end
    nop
    .word   delay_slot              # 0x08804008
    .word   unit1                   # 0x0880400C
    .org    0x3FF0
near_end:
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 1             # the last word of unit 0
unit1:
    addiu   $v1, $v1, 1
    beq     $zero, $zero, skip
delay_slot:
    addiu   $a0, $a0, 1
    addiu   $a1, $a1, 1             # runs only when entered at the delay slot
    li      $t0, 0x08800000
    jr      $t0
    nop
skip:
    addiu   $a2, $a2, 1
    li      $t0, 0x08800000
    jr      $t0
    nop
