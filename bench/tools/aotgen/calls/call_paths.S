# Calls in a loop, one kind per kernel: the host writes the kernel and the
# number of calls to the parameter block, the program leaves the last result
# and a done mark in the mailbox. Unit 0 holds the loops and a near leaf;
# units 1 and 2 (0x08808000 and 0x0880C000) hold the far leaves.
#   kernel 0: JAL to a leaf in the same unit
#   kernel 1: JAL to a leaf in another unit
#   kernel 2: JALR through a table in data of four leaves in other units
#   kernel 3: JALR through a table in data of four leaves in the same unit
#   kernel 4: as kernel 2, with the leaves in unit 3 (0x08810000) beside a
#             function that holds a loop, so that they share its host code
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    li      $sp, 0x09F00000
    li      $t0, 0x08B00000
    lw      $a2, 0($t0)             # kernel
    lw      $s0, 4($t0)             # calls
    li      $v0, 1
    beq     $a2, $zero, near_loop
    li      $t1, 1
    beq     $a2, $t1, far_loop
    la      $s1, far_table
    li      $t1, 2
    beq     $a2, $t1, table_loop
    nop
    li      $t1, 4
    beq     $a2, $t1, loop_table_kernel
    nop
    la      $s1, near_table
    b       table_loop
    nop
loop_table_kernel:
    la      $s1, loop_table
    b       table_loop
    nop

near_loop:
    jal     near_leaf
    move    $a0, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, near_loop
    nop
    b       done
    nop

far_loop:
    jal     far_leaf
    move    $a0, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, far_loop
    nop
    b       done
    nop

# t9 = table[calls & 3]; v0 = t9(v0).
table_loop:
    andi    $t0, $s0, 3
    sll     $t0, $t0, 2
    addu    $t0, $s1, $t0
    lw      $t9, 0($t0)
    jalr    $t9
    move    $a0, $v0
    addiu   $s0, $s0, -1
    bne     $s0, $zero, table_loop
    nop

done:
    li      $t0, 0x08A00000
    sw      $v0, 0($t0)
    li      $t1, 0xC0FFEE
    sw      $t1, 4($t0)
    li      $t0, 0x08800000
    jr      $t0
    nop

near_leaf:                          # v0 = a0 * 3 + 1
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 1
near_a:                             # v0 = a0 * 5 + 3
    sll     $v0, $a0, 2
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 3
near_b:                             # v0 = (a0 ^ 0x5A5A) + 7
    xori    $v0, $a0, 0x5A5A
    jr      $ra
    addiu   $v0, $v0, 7
near_c:                             # v0 = a0 rotated by 3, plus 1
    sll     $v0, $a0, 3
    srl     $t1, $a0, 29
    or      $v0, $v0, $t1
    jr      $ra
    addiu   $v0, $v0, 1
near_d:                             # v0 = a0 * 9 - 1
    sll     $v0, $a0, 3
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, -1

    .org    0x4000
far_leaf:                           # v0 = a0 * 3 + 1
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 1
far_a:
    sll     $v0, $a0, 2
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 3
far_b:
    xori    $v0, $a0, 0x5A5A
    jr      $ra
    addiu   $v0, $v0, 7

    .org    0x8000
far_c:
    sll     $v0, $a0, 3
    srl     $t1, $a0, 29
    or      $v0, $v0, $t1
    jr      $ra
    addiu   $v0, $v0, 1
far_d:
    sll     $v0, $a0, 3
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, -1

    .org    0xC000
# v0 = the sum of a0 words from a1: a loop beside the leaves after it, never
# called here.
loop_sum:
    move    $v0, $zero
1:  lw      $t1, 0($a1)
    addiu   $a1, $a1, 4
    addiu   $a0, $a0, -1
    bne     $a0, $zero, 1b
    addu    $v0, $v0, $t1
    jr      $ra
    nop
loop_a:
    sll     $v0, $a0, 2
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 3
loop_b:
    xori    $v0, $a0, 0x5A5A
    jr      $ra
    addiu   $v0, $v0, 7
loop_c:
    sll     $v0, $a0, 3
    srl     $t1, $a0, 29
    or      $v0, $v0, $t1
    jr      $ra
    addiu   $v0, $v0, 1
loop_d:
    sll     $v0, $a0, 3
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, -1

    .data
    .balign 4
far_table:
    .word   far_a, far_b, far_c, far_d
near_table:
    .word   near_a, near_b, near_c, near_d
loop_table:
    .word   loop_a, loop_b, loop_c, loop_d
