# Every branch form taken and not taken, with the delay slot's effect
# recorded: v0 gains 1 in the delay slot, 0x10 on the fall-through path and
# 0x100 at the target. Then links, jumps through registers, recursion and a
# loop long enough to span many interpreter calls.
#include "interp_harness.inc"
.include "allegrex.inc"

.macro BR2 op, a, b
    move    $v0, $zero
    \op     \a, \b, 1f
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 0x10
1:  addiu   $v0, $v0, 0x100
    PUT     $v0
.endm

.macro BR1 op, a
    move    $v0, $zero
    \op     \a, 1f
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 0x10
1:  addiu   $v0, $v0, 0x100
    PUT     $v0
.endm

# Also records the link relative to the branch (8), or 0 when none.
.macro BRLINK op, a
    move    $v0, $zero
    move    $ra, $zero
    la      $t9, 2f
2:  \op     \a, 1f
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 0x10
1:  addiu   $v0, $v0, 0x100
    PUT     $v0
    subu    $t8, $ra, $t9
    PUT     $t8
.endm

    BEGIN_PROGRAM
    li      $s0, -5
    li      $s1, 0
    li      $s2, 7
    li      $s3, 0x80000000
    li      $s4, 7

    .irp op, beq, bne, beql, bnel
    BR2     \op, $s2, $s4
    BR2     \op, $s2, $s0
    .endr
    .irp op, blez, bgtz, bltz, bgez, blezl, bgtzl, bltzl, bgezl
    .irp reg, $s0, $s1, $s2, $s3
    BR1     \op, \reg
    .endr
    .endr
    .irp op, bltzal, bgezal, bltzall, bgezall
    .irp reg, $s0, $s1, $s2, $s3
    BRLINK  \op, \reg
    .endr
    .endr

    # jal: the delay slot runs before the call.
    move    $v0, $zero
    jal     add_55
    addiu   $v0, $v0, 1
    PUT     $v0
    # jalr with a link register of its own.
    move    $v0, $zero
    la      $t1, add_55_via_t0
    la      $t9, 3f
3:  jalr    $t0, $t1
    addiu   $v0, $v0, 2
    PUT     $v0
    subu    $t8, $t0, $t9
    PUT     $t8
    # jalr with rd 0 links r31.
    move    $v0, $zero
    move    $ra, $zero
    la      $t1, add_55
    la      $t9, 4f
4:  ax_special r_t1, 0, 0, 0, 0x09
    addiu   $v0, $v0, 3
    PUT     $v0
    subu    $t8, $ra, $t9
    PUT     $t8
    # jalr with rd = rs jumps to the old value.
    move    $v0, $zero
    la      $t1, add_55_via_t1
    la      $t9, 5f
5:  ax_special r_t1, 0, r_t1, 0, 0x09
    addiu   $v0, $v0, 4
    PUT     $v0
    subu    $t8, $t1, $t9
    PUT     $t8

    # Recursion: 12! through a stack of frames.
    li      $a0, 12
    jal     factorial
    nop
    PUT     $v0
    # A loop that runs far beyond one interpreter call.
    move    $v0, $zero
    li      $t0, 5000
6:  addiu   $v0, $v0, 3
    addiu   $t0, $t0, -1
    bnez    $t0, 6b
    nop
    PUT     $v0
    END_PROGRAM

add_55:
    jr      $ra
    addiu   $v0, $v0, 0x55
add_55_via_t0:
    jr      $t0
    addiu   $v0, $v0, 0x55
add_55_via_t1:
    jr      $t1
    addiu   $v0, $v0, 0x55

factorial:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    sw      $a0, 0($sp)
    bgtz    $a0, 7f
    li      $v0, 1
    b       8f
    nop
7:  jal     factorial
    addiu   $a0, $a0, -1
    lw      $a0, 0($sp)
    mult    $v0, $a0
    mflo    $v0
8:  lw      $ra, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8
