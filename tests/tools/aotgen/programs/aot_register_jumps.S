# A loop closed by a backward branch, then 3000 calls of a leaf function in
# the same unit that returns through JR ra, then one register jump and 1500
# calls of another leaf through a register (JALR), whose address the code
# makes.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_call              # 0x08804008: where each call returns
    .word   leaf_by_register        # 0x0880400C: the function called through a register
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
    la      $t3, by_register
    jr      $t3
    move    $v1, $zero
by_register:
    la      $t9, leaf_by_register
    li      $s1, 1500
call_loop:
    jalr    $t9
    nop
    addiu   $s1, $s1, -1
    bne     $s1, $zero, call_loop
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop
leaf:
    jr      $ra
    addiu   $v0, $v0, 1
leaf_by_register:
    jr      $ra
    addiu   $v1, $v1, 1
