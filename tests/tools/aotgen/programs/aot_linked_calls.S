# Calls by JAL into another unit with every kind of delay slot: one that
# neither sees ra nor can stop (nop, arithmetic), a load, one that reads ra,
# one that writes ra (the callee then returns there) and a store of ra; from
# code without a loop and from a loop, into another part of the unit and
# into another unit, to callees that return to their call,
# return elsewhere, read ra, or call back and forth across units deeper than
# the chain's depth limit. A long run of calls without a loop puts calls at
# the ends of parts.
#   s1: fold of the results     s3: calls made     s5: ra seen by delay slots
#   s4: levels of the deep calls   s6: scratch data   s7: where ra is sent
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   f_ra                    # 0x08804008: the callee hooks replace
    .word   n_ra                    # 0x0880400C: the same in unit 0
    .word   faulting_call           # 0x08804010: a0 = what the delay slots load
    .word   faulting_loop           # 0x08804014: the same from a loop
begin:
    li      $sp, 0x09F00000
    la      $s6, scratch
    la      $s7, sent_here
    li      $s2, 3
    jal     f_add                   # a plain delay slot
    nop
    addu    $s1, $s1, $v0
    jal     f_add
    addiu   $a0, $a0, 5             # arithmetic, the callee reads it
    addu    $s1, $s1, $v0
    jal     f_branchy
    lw      $a1, 4($s6)             # a load
    addu    $s1, $s1, $v0
    jal     f_ra
    addiu   $a2, $ra, 0             # reads the link
    addu    $s5, $s5, $a2
    addu    $s1, $s1, $v0
    jal     f_ra
    sw      $ra, 8($s6)             # stores the link
    addu    $s1, $s1, $v0
    jal     f_add
    addiu   $ra, $s7, 0             # replaces the link: the callee returns there
    addiu   $s1, $s1, 1000          # skipped
sent_here:
    addiu   $s1, $s1, 7
    jal     f_elsewhere
    nop
    addiu   $s1, $s1, 2000          # skipped: the callee returns past it
    addiu   $s1, $s1, 3
    li      $a0, 60
    jal     f_deep                  # deeper than the depth limit
    nop
    addu    $s1, $s1, $v0
    # The same into another part of this unit.
    jal     n_branchy
    nop
    addu    $s1, $s1, $v0
    jal     n_branchy
    lw      $a1, 4($s6)
    addu    $s1, $s1, $v0
    jal     n_ra
    addiu   $a2, $ra, 0
    addu    $s5, $s5, $a2
    addu    $s1, $s1, $v0
    jal     n_ra
    sw      $ra, 8($s6)
    addu    $s1, $s1, $v0
    la      $s7, 3f
    jal     n_branchy
    addiu   $ra, $s7, 0
    addiu   $s1, $s1, 1000          # skipped
3:  jal     n_elsewhere
    nop
    addiu   $s1, $s1, 2000          # skipped
    # A long run of calls: some fall on the last words of parts.
    .rept   200
    jal     f_add
    addiu   $a0, $s1, 1
    addu    $s1, $s1, $v0
    .endr
    j       looped
    nop

    .org    0x1000
# The same kinds of call from a loop.
looped:
    li      $t5, 20
1:  jal     f_add
    nop
    addu    $s1, $s1, $v0
    jal     f_add
    move    $a0, $t5
    addu    $s1, $s1, $v0
    jal     f_branchy
    lw      $a1, 0($s6)
    addu    $s1, $s1, $v0
    jal     f_ra
    addiu   $a2, $ra, 0
    addu    $s5, $s5, $a2
    addu    $s1, $s1, $v0
    jal     f_ra
    sw      $ra, 12($s6)
    addu    $s1, $s1, $v0
    la      $s7, 2f
    jal     f_add
    addiu   $ra, $s7, 0
    addiu   $s1, $s1, 1000          # skipped
2:  jal     f_elsewhere
    nop
    addiu   $s1, $s1, 2000          # skipped
    li      $a0, 5
    jal     f_deep
    nop
    addu    $s1, $s1, $v0
    jal     n_branchy
    move    $a0, $t5
    addu    $s1, $s1, $v0
    jal     n_ra
    addiu   $a2, $ra, 0
    addu    $s5, $s5, $a2
    la      $s7, 4f
    jal     n_branchy
    addiu   $ra, $s7, 0
    addiu   $s1, $s1, 1000          # skipped
4:  jal     n_elsewhere
    lw      $a1, 0($s6)
    addiu   $s1, $s1, 2000          # skipped
    addiu   $t5, $t5, -1
    bne     $t5, $zero, 1b
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop

    .org    0x1800
# Calls whose delay slot loads from a0, which may lie past RAM: the error
# finds the link written, from code on the context and from a loop.
faulting_call:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     f_add
    lw      $a1, 0($a0)
    jal     n_branchy
    lw      $a1, 4($a0)
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .org    0x1C00
faulting_loop:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    li      $t6, 3
1:  jal     f_branchy               # not copied: the runtime's call
    lw      $a1, 0($a0)
    addiu   $a0, $a0, 4
    addiu   $t6, $t6, -1
    bne     $t6, $zero, 1b
    nop
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .org    0x2000
# Callees in another part of unit 0, as those of unit 1 below.
n_branchy:
    addu    $v0, $a0, $a1
    beq     $a0, $zero, 1f
    addiu   $s3, $s3, 1
    sll     $v0, $v0, 2
1:  jr      $ra
    addu    $v0, $v0, $s2
n_ra:
    move    $v0, $ra
    beq     $v0, $zero, 1f
    addiu   $s3, $s3, 1
1:  jr      $ra
    nop
n_elsewhere:
    addiu   $ra, $ra, 4
    beq     $ra, $zero, 1f
    addiu   $s3, $s3, 1
1:  jr      $ra
    nop

    .org    0x4000
# v0 = a0 + a1 + s2: straight-line up to its return, so loops copy it.
f_add:
    addu    $v0, $a0, $a1
    addiu   $s3, $s3, 1
    jr      $ra
    addu    $v0, $v0, $s2
# The same with a branch: callers call it.
f_branchy:
    addu    $v0, $a0, $a1
    beq     $a0, $zero, 1f
    addiu   $s3, $s3, 1
    sll     $v0, $v0, 1
1:  jr      $ra
    addu    $v0, $v0, $s2
# v0 = the link it was called with.
f_ra:
    move    $v0, $ra
    jr      $ra
    addiu   $s3, $s3, 1
# Returns one word past its call's return point.
f_elsewhere:
    addiu   $ra, $ra, 4
    jr      $ra
    addiu   $s3, $s3, 1
# a0 levels of calls, alternating with g_deep in unit 2; v0 = levels + 1.
f_deep:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    beq     $a0, $zero, 1f
    li      $v0, 1
    jal     g_deep
    addiu   $a0, $a0, -1
    addiu   $v0, $v0, 1
1:  addiu   $s4, $s4, 1
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .org    0x8000
g_deep:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    beq     $a0, $zero, 1f
    li      $v0, 1
    jal     f_deep
    addiu   $a0, $a0, -1
    addiu   $v0, $v0, 1
1:  lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .data
    .balign 4
scratch:
    .word   0x11, 0x22, 0, 0
