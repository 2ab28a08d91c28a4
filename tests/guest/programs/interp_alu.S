# Integer operations over every ordered pair of a table of awkward values:
# the unary and immediate forms once per value, the binary forms, products,
# accumulations and divisions (by zero, of INT_MIN by -1) per pair.
#include "interp_harness.inc"
#define VALUE_COUNT 13
.include "allegrex.inc"

    BEGIN_PROGRAM
    la      $s0, values
    li      $s3, VALUE_COUNT
    move    $s1, $zero
outer:
    sll     $t0, $s1, 2
    addu    $t0, $s0, $t0
    lw      $a0, 0($t0)

    ax_clz  r_v0, r_a0
    PUT     $v0
    ax_clo  r_v0, r_a0
    PUT     $v0
    ax_ext  r_v0, r_a0, 3, 7
    PUT     $v0
    ax_ext  r_v0, r_a0, 0, 32
    PUT     $v0
    ax_ext  r_v0, r_a0, 31, 1
    PUT     $v0
    ax_seb  r_v0, r_a0
    PUT     $v0
    ax_seh  r_v0, r_a0
    PUT     $v0
    ax_bitrev r_v0, r_a0
    PUT     $v0
    ax_wsbh r_v0, r_a0
    PUT     $v0
    ax_wsbw r_v0, r_a0
    PUT     $v0
    sll     $v0, $a0, 5
    PUT     $v0
    srl     $v0, $a0, 7
    PUT     $v0
    sra     $v0, $a0, 9
    PUT     $v0
    ax_rotr r_v0, r_a0, 13
    PUT     $v0
    addiu   $v0, $a0, -5
    PUT     $v0
    slti    $v0, $a0, -3
    PUT     $v0
    sltiu   $v0, $a0, -1
    PUT     $v0
    sltiu   $v0, $a0, 100
    PUT     $v0
    andi    $v0, $a0, 0xF0F0
    PUT     $v0
    ori     $v0, $a0, 0x8001
    PUT     $v0
    xori    $v0, $a0, 0xFFFF
    PUT     $v0
    lui     $v0, 0x8001
    PUT     $v0

    move    $s2, $zero
inner:
    sll     $t0, $s2, 2
    addu    $t0, $s0, $t0
    lw      $a1, 0($t0)

    addu    $v0, $a0, $a1
    PUT     $v0
    subu    $v0, $a0, $a1
    PUT     $v0
    and     $v0, $a0, $a1
    PUT     $v0
    or      $v0, $a0, $a1
    PUT     $v0
    xor     $v0, $a0, $a1
    PUT     $v0
    nor     $v0, $a0, $a1
    PUT     $v0
    slt     $v0, $a0, $a1
    PUT     $v0
    sltu    $v0, $a0, $a1
    PUT     $v0
    ax_max  r_v0, r_a0, r_a1
    PUT     $v0
    ax_min  r_v0, r_a0, r_a1
    PUT     $v0
    li      $v0, 0x1234
    ax_movz r_v0, r_a0, r_a1
    PUT     $v0
    li      $v0, 0x1234
    ax_movn r_v0, r_a0, r_a1
    PUT     $v0
    sllv    $v0, $a0, $a1
    PUT     $v0
    srlv    $v0, $a0, $a1
    PUT     $v0
    srav    $v0, $a0, $a1
    PUT     $v0
    ax_rotrv r_v0, r_a0, r_a1
    PUT     $v0
    move    $v0, $a1
    ax_ins  r_v0, r_a0, 4, 8
    PUT     $v0
    move    $v0, $a1
    ax_ins  r_v0, r_a0, 0, 32
    PUT     $v0
    move    $v0, $a1
    ax_ins  r_v0, r_a0, 31, 1
    PUT     $v0

    mult    $a0, $a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    multu   $a0, $a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    # Accumulations start from hi:lo = b:a.
    mthi    $a1
    mtlo    $a0
    ax_madd r_a0, r_a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    mthi    $a1
    mtlo    $a0
    ax_maddu r_a0, r_a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    mthi    $a1
    mtlo    $a0
    ax_msub r_a0, r_a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    mthi    $a1
    mtlo    $a0
    ax_msubu r_a0, r_a1
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    # Bare div and divu: no assembler zero-divisor checks.
    ax_special r_a0, r_a1, 0, 0, 0x1A
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0
    ax_special r_a0, r_a1, 0, 0, 0x1B
    mflo    $v0
    PUT     $v0
    mfhi    $v0
    PUT     $v0

    addiu   $s2, $s2, 1
    bne     $s2, $s3, inner
    nop
    addiu   $s1, $s1, 1
    bne     $s1, $s3, outer
    nop
    END_PROGRAM

    .data
    .align 2
values:
    .word 0, 1, 5, -5, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x0000FF80, 0x8000FFFF, 31, 33
