# Calls through a table in data into another unit whose functions share
# their part with a function that holds a loop (the part keeps the guest
# registers in host registers): short leaves at their first word, a longer
# function at its start, a word inside a function, the delay slot of a
# return, a leaf whose load takes the slow path, and the loop's function
# itself. The caller reads what the callees wrote (v0, t1, t2) and the
# callees read what it wrote (a1 in the delay slot, t3 before the loop).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    li      $t0, 0x04000100
    li      $t1, 0x1234
    sw      $t1, 0($t0)             # the slow leaf's word, in VRAM
    move    $a2, $t0
    la      $s3, call_table
    li      $s0, 80
    move    $s1, $zero
    move    $s2, $zero
    move    $t2, $zero
loop:
    andi    $t0, $s0, 7
    sll     $t0, $t0, 2
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    move    $a0, $s0
    addiu   $t3, $s0, 5
    jalr    $t9
    addu    $a1, $s1, $s2           # read by the callee
    addu    $s1, $s1, $v0
    xor     $s2, $s2, $t1
    addu    $s2, $s2, $t2
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop

    .org    0x4000
f_add:                              # the unit's first word
    xor     $v0, $a0, $a1
    jr      $ra
    addu    $t1, $v0, $a0
f_sum:                              # a loop: t2 += a1 + k for k = a0 & 7 .. 1
    andi    $t0, $a0, 7
    addiu   $t0, $t0, 1
1:  addu    $t2, $t2, $a1
    addu    $t2, $t2, $t0
    addiu   $t0, $t0, -1
    bne     $t0, $zero, 1b
    xor     $t1, $t1, $t2
    jr      $ra
    move    $v0, $t2
f_two:                              # after a return
    sll     $v0, $a0, 3
    subu    $v0, $v0, $a1
    jr      $ra
    addiu   $v0, $v0, 5
f_long:                             # longer than the leaves run as one block
    addu    $v0, $a0, $t3
    sll     $t1, $v0, 2
    xor     $v0, $v0, $a1
    subu    $t1, $t1, $v0
    addiu   $t2, $t2, 3
    addu    $v0, $v0, $t1
    jr      $ra
    xor     $t1, $t1, $t3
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

    .data
    .balign 4
call_table:
    .word   f_add, f_sum, f_two, f_long, f_inner, f_delay, f_slow, f_sum
