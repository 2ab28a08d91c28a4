# Register jumps counted along the ways of a call through a register: 1500
# JALR calls through a table in data of two leaves in other parts of the
# caller's unit (the call and its return each count in the caller's entry),
# then one JALR call through data into another unit whose callee makes 3000
# JAL calls of its own leaf (their returns count in the callee's entry,
# which starts its own count).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_near_call         # 0x08804008
    .word   far_inner_return        # 0x0880400C
    .word   after_far_call          # 0x08804010
    .word   distant_leaf            # 0x08804014
begin:
    la      $s3, call_table
    li      $s0, 1500
    move    $v1, $zero
near_loop:
    andi    $t0, $s0, 4
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    jalr    $t9
    nop
after_near_call:
    addiu   $s0, $s0, -1
    bne     $s0, $zero, near_loop
    nop
    lw      $t9, 8($s3)
    jalr    $t9
    move    $v0, $zero
after_far_call:
    li      $t0, 0x08800000
    jr      $t0
    nop

    .org    0x1000
# Far enough from the loop to lie in another part of unit 0.
distant_leaf:
    jr      $ra
    addiu   $v1, $v1, 1

    .org    0x2000
other_leaf:
    jr      $ra
    addiu   $v1, $v1, 1

    .org    0x4000
far_caller:
    move    $s1, $ra
    li      $s2, 3000
far_loop:
    jal     far_leaf
    nop
far_inner_return:
    addiu   $s2, $s2, -1
    bne     $s2, $zero, far_loop
    nop
    jr      $s1
    nop
far_leaf:
    jr      $ra
    addiu   $v0, $v0, 1

    .data
    .balign 4
call_table:
    .word   distant_leaf, other_leaf, far_caller
