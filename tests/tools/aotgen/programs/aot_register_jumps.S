# A loop closed by a backward branch, then 3000 calls of a leaf function in
# the same unit that returns through JR ra.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_call              # 0x08804008: where each call returns
begin:
    li      $t1, 100000
    move    $t2, $zero
spin:
    addiu   $t1, $t1, -1
    bne     $t1, $zero, spin
    addiu   $t2, $t2, 1
    li      $s0, 3000
    move    $v0, $zero
loop:
    jal     leaf
    nop
after_call:
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop
leaf:
    jr      $ra
    addiu   $v0, $v0, 1
