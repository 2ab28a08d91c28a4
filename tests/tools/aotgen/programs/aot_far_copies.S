# Calls by JAL into another unit whose callees are short enough for their
# callers to copy, against the same calls into a callee that is not copied.
#   s1: sum of the results of both loops
#   s2: 1 when the callee that returns past its call's return point did so
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   far_leaf                # 0x08804008
    .word   far_branchy             # 0x0880400C
    .word   after_copy              # 0x08804010
    .word   after_plain             # 0x08804014
begin:
    li      $s0, 50
    move    $s1, $zero
copy_loop:
    jal     far_leaf
    move    $a0, $s0                # the callee reads the delay slot's result
after_copy:
    addu    $s1, $s1, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, copy_loop
    nop
    li      $s0, 50
plain_loop:
    jal     far_branchy
    move    $a0, $s0
after_plain:
    addu    $s1, $s1, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, plain_loop
    nop
    jal     far_elsewhere
    nop
    li      $s2, 99                 # skipped: the callee returns past it
    addiu   $s2, $s2, 1
    li      $t0, 0x08800000
    jr      $t0
    nop

    .org    0x4000
# v0 = a0 * 3 + s1: straight-line up to its return, so callers copy it.
far_leaf:
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    jr      $ra
    addu    $v0, $v0, $s1
# The same with a branch: callers call it.
far_branchy:
    sll     $v0, $a0, 1
    beq     $a0, $zero, 1f
    addu    $v0, $v0, $a0
1:  jr      $ra
    addu    $v0, $v0, $s1
# Returns one word past its call's return point.
far_elsewhere:
    addiu   $ra, $ra, 4
    jr      $ra
    nop
