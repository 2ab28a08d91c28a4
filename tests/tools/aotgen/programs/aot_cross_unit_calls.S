# Calls into other units: by JAL to callees short enough for their callers
# to copy, against the same calls to a callee that is not copied; and
# through a table in data, to a function's start, to a word inside a
# function and to a function that host code may replace.
#   s1: sum of the results of the JAL loops
#   s2: 1 when the callee that returns past its call's return point did so
#   s5: sum of the results of the calls through the table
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
    .word   reads_callers           # 0x08804018
    .word   mid_entry               # 0x0880401C
    .word   hookable                # 0x08804020
    .word   after_table_call        # 0x08804024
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
    la      $s3, call_table
    move    $s4, $zero
    move    $s5, $zero
table_loop:
    sll     $t0, $s4, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    li      $t1, 11                 # the callees read these
    li      $t2, 13
    jalr    $t9
    addiu   $s4, $s4, 1             # and this delay slot's result
after_table_call:
    addu    $s5, $s5, $v0
    sltiu   $t0, $s4, 3
    bne     $t0, $zero, table_loop
    nop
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
# v0 = t1 * 4 + t2 + s4, all written by the caller just before the call.
reads_callers:
    sll     $v0, $t1, 2
    addu    $v0, $v0, $t2
    jr      $ra
    addu    $v0, $v0, $s4
# The table names the word after this function's first.
mid_function:
    li      $v0, 1000
mid_entry:
    addiu   $v0, $t1, 500
    jr      $ra
    nop

    .org    0x8000
# In a unit of its own, so that host code over it leaves unit 1 whole.
hookable:
    addiu   $v0, $t2, 7
    jr      $ra
    nop

    .data
    .balign 4
call_table:
    .word   reads_callers, mid_entry, hookable
