# Calls through a table into many short leaves of another unit, so that its
# entry searches a dozen function starts in several steps, and into words
# that are no start (inside a function, a return's delay slot, a longer
# function) on either side of each step. Every callee leaves a different
# mark in v0 and some change t1; the loop folds both into s1.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la      $s3, call_table
    li      $s0, 80
    move    $s1, $zero
    li      $a1, 0x55
    move    $t1, $zero
loop:
    andi    $t0, $s0, 15
    sll     $t0, $t0, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    move    $a0, $s0
    jalr    $t9
    addiu   $a1, $a1, 3             # read by some callees
    addu    $s1, $s1, $v0
    sll     $t2, $s1, 5
    xor     $s1, $s1, $t2
    addu    $s1, $s1, $t1
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop

    .org    0x4000
l0:                                 # the unit's first word
    jr      $ra
    addiu   $v0, $a0, 1
l1:
    addu    $v0, $a0, $a1
    jr      $ra
    nop
l2:
    sll     $v0, $a0, 2
    jr      $ra
    xor     $v0, $v0, $a1
l3:
    subu    $v0, $a1, $a0
    addiu   $t1, $t1, 1
    jr      $ra
    nop
l4:
    sll     $v0, $a0, 3
    subu    $v0, $v0, $a0
    addu    $v0, $v0, $a1
    jr      $ra
    addiu   $v0, $v0, 4
l5:
    xori    $v0, $a0, 0x1234
    srl     $t1, $a1, 2
    or      $v0, $v0, $t1
    andi    $v0, $v0, 0x7FFF
    jr      $ra
    addiu   $v0, $v0, 5
l6:
    jr      $ra
    nop
l7:
    addiu   $v0, $a0, 700
l7_inner:                           # entered past the function's start
    addu    $v0, $v0, $a1
    jr      $ra
    addiu   $t1, $t1, 7
l8:
    multu   $a0, $a1
    mflo    $v0
    jr      $ra
    addiu   $v0, $v0, 8
l9_host:
    jr      $ra
l9_delay:                           # the return's delay slot
    addiu   $v0, $a0, 9
l10:
    or      $v0, $a0, $a1
    jr      $ra
    sll     $v0, $v0, 1
l11_long:                           # more words than a short leaf has
    addiu   $v0, $a0, 11
    addu    $v0, $v0, $a1
    sll     $t1, $v0, 1
    addu    $v0, $v0, $t1
    xor     $v0, $v0, $a0
    srl     $t1, $v0, 3
    jr      $ra
    addu    $v0, $v0, $t1
l12:
    addiu   $v0, $a1, 12
    jr      $ra
    nop
l13:
    sra     $v0, $a0, 1
    jr      $ra
    addiu   $v0, $v0, 13

    .data
    .balign 4
call_table:
    .word   l0, l1, l2, l3, l4, l5, l6, l7
    .word   l7_inner, l8, l9_delay, l10, l11_long, l12, l13, l9_host
