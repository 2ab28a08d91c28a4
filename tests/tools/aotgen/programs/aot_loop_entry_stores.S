# Loops that call through a table, entered after code that changed registers
# the loops never write (s1, s2, s4, a2, a3): translated code may write those
# back once where the loop is entered instead of at every call. The callees,
# in other units and in the caller's unit, read them; one writes s2. The
# loops are entered by a branch and by running on, and left from their
# middle, at their end, by a jump through a register, and (3000 calls into
# the caller's unit) past the register jumps of one entry call. Loop a loads
# from s4 - (s0 << 16) at every turn: with the word at 0x08B80000 set, that
# address leaves RAM after some turns.
#   v1: the sum of the callees' results
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   loops_begin             # 0x08804008
    .word   loops_end               # 0x0880400C
    .word   far_a                   # 0x08804010
    .word   far_table               # 0x08804014
    .word   after_c                 # 0x08804018
begin:
    li      $sp, 0x09F00000
    li      $t0, 0x08B80000
    lw      $s4, 0($t0)
    la      $s3, far_table
    bne     $s4, $zero, have_base
    nop
    li      $s4, 0x08900000
have_base:
    li      $s0, 40
    li      $s1, 0x1111
    li      $s2, 0x2222
    li      $a3, 0x77
    move    $v1, $zero
    bne     $s0, $zero, loop_a      # into the loop by a branch
    li      $a2, 5
    nop
loops_begin:
loop_a:
    andi    $t0, $s0, 3
    sll     $t0, $t0, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    jalr    $t9
    move    $a0, $s0
    addu    $v1, $v1, $v0
    sll     $t2, $s0, 16
    subu    $t2, $s4, $t2
    lw      $t2, 0($t2)             # leaves RAM with a high s4
    addu    $v1, $v1, $t2
    li      $t1, 13
    beq     $s0, $t1, out_a         # out from the middle
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop_a
    nop
out_a:
    li      $s1, 0x3333
    li      $s0, 3000
    la      $s3, near_table
loop_b:                             # entered by running on
    andi    $t0, $s0, 1
    sll     $t0, $t0, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    jalr    $t9
    move    $a0, $s0
    addu    $v1, $v1, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop_b
    nop
    li      $a2, 0x55
    li      $s0, 9
    la      $s3, far_table
    la      $t8, after_c
loop_c:
    lw      $t9, 4($s3)
    jalr    $t9
    move    $a0, $s0
    addu    $v1, $v1, $v0
    li      $t1, 5
    beq     $s0, $t1, jump_out
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop_c
    nop
jump_out:
    jr      $t8                     # out by a register jump
    nop
after_c:
    li      $t0, 0x08A00000
    sw      $v1, 0($t0)
    sw      $s1, 4($t0)
    sw      $s2, 8($t0)
loops_end:
    li      $t0, 0x08800000
    jr      $t0
    nop

near_a:                             # v0 = a0 + s1 + a2
    addu    $v0, $a0, $s1
    jr      $ra
    addu    $v0, $v0, $a2
near_b:                             # v0 = (a0 ^ s2) + a3 + s4
    xor     $v0, $a0, $s2
    addu    $v0, $v0, $s4
    jr      $ra
    addu    $v0, $v0, $a3

    .org    0x4000
far_a:                              # v0 = a0 * 3 + s1 + a2
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    addu    $v0, $v0, $s1
    jr      $ra
    addu    $v0, $v0, $a2
far_b:                              # v0 = (a0 ^ s2) + a3
    xor     $v0, $a0, $s2
    jr      $ra
    addu    $v0, $v0, $a3
far_c:                              # s2 += 1; v0 = s2 + a0 + s4
    addiu   $s2, $s2, 1
    addu    $v0, $s2, $a0
    jr      $ra
    addu    $v0, $v0, $s4

    .org    0x8000
far_d:                              # v0 = s1 - a0 + a3
    subu    $v0, $s1, $a0
    jr      $ra
    addu    $v0, $v0, $a3

    .data
    .balign 4
far_table:
    .word   far_a, far_b, far_c, far_d
near_table:
    .word   near_a, near_b
