# Calls through a table in data into another unit, at the words such calls
# may enter: leaves at their first word (which run as one block), a word
# inside a function, the delay slot of a return, and a leaf whose load takes
# the slow path. The caller's loop keeps its registers in host registers;
# the callees read what it wrote (a1 in the delay slot) and write what it
# reads (v0, t1). Then two jumps by register into leaves of unit 1 with ra
# in unit 1: one returns into its own part, one into a loop in another part
# whose returns count on from the leaf's.
#   v1: turns of the loop in unit 1
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   f_add                   # 0x08804008
    .word   f_two                   # 0x0880400C
    .word   back_home               # 0x08804010
    .word   after_tiny              # 0x08804014
begin:
    li      $t0, 0x04000100
    li      $t1, 0x1234
    sw      $t1, 0($t0)             # the slow leaf's word, in VRAM
    move    $a2, $t0
    la      $s3, call_table
    li      $s0, 60
    move    $s1, $zero
    move    $s2, $zero
    move    $v1, $zero
loop:
    andi    $t0, $s0, 7
    sll     $t0, $t0, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    move    $a0, $s0
    jalr    $t9
    addu    $a1, $s1, $s2           # read by the callee
    addu    $s1, $s1, $v0
    xor     $s2, $s2, $t1
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop
    nop
    # Into f_two with ra in its own part.
    la      $s6, back_home
    la      $ra, own_tail
    la      $t9, f_two
    jr      $t9
    nop
back_home:
    # Into f_add with ra at a loop in another part of unit 1.
    la      $ra, count_loop
    li      $s4, 3000
    la      $t9, f_add
    jr      $t9
    nop

    .org    0x4000
f_add:                              # the unit's first word
    xor     $v0, $a0, $a1
    jr      $ra
    addu    $t1, $v0, $a0
f_two:                              # after a return
    sll     $v0, $a0, 3
    subu    $v0, $v0, $a1
    jr      $ra
    addiu   $v0, $v0, 5
f_outer:
    addiu   $v0, $a0, 100
f_inner:                            # entered past the function's start
    addu    $v0, $v0, $a1
    jr      $ra
    addu    $t1, $t1, $a0
f_delay_host:
    jr      $ra
f_delay:                            # the return's delay slot
    addiu   $v0, $a0, 7
f_after_delay:
    addu    $v0, $v0, $a1
    jr      $ra
    nop
f_slow:
    lw      $v0, 0($a2)
    jr      $ra
    addu    $v0, $v0, $a0
own_tail:
    addiu   $v1, $v1, 100
    jr      $s6
    nop

    .org    0x6000
count_loop:
    jal     tiny
    addiu   $v1, $v1, 1
after_tiny:
    addiu   $s4, $s4, -1
    bne     $s4, $zero, count_loop
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop
tiny:
    jr      $ra
    nop

    .data
    .balign 4
call_table:
    .word   f_add, f_two, f_inner, f_delay, f_slow, f_add, f_after_delay, f_two
