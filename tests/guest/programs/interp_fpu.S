# FPU operations over a table of awkward single-precision values (signed
# zeros, infinities, a NaN, a subnormal, halves, values past INT_MAX): the
# unary operations and conversions in every rounding mode once per value,
# arithmetic and all sixteen compare conditions per ordered pair, and the
# four condition branches.
#include "interp_harness.inc"
.include "allegrex.inc"
#define VALUE_COUNT 15

.macro BRF op
    move    $v0, $zero
    \op     1f
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 0x10
1:  addiu   $v0, $v0, 0x100
    PUT     $v0
.endm

# Bit i of v0 = the result of condition i.
.macro COND i, name
    c.\name\().s $f0, $f4
    cfc1    $t1, $31
    srl     $t1, $t1, 23
    andi    $t1, $t1, 1
    sll     $t1, $t1, \i
    or      $v0, $v0, $t1
.endm

    BEGIN_PROGRAM
    # Only the writable bits of fcr31 stick.
    li      $t1, -1
    ctc1    $t1, $31
    cfc1    $v0, $31
    PUT     $v0
    ctc1    $zero, $31

    la      $s0, values
    li      $s3, VALUE_COUNT
    move    $s1, $zero
outer:
    sll     $t0, $s1, 2
    addu    $t0, $s0, $t0
    lwc1    $f0, 0($t0)
    sqrt.s  $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    abs.s   $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    neg.s   $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    mov.s   $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    round.w.s $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    trunc.w.s $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    ceil.w.s $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    floor.w.s $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    .irp mode, 0, 1, 2, 3
    li      $t1, \mode
    ctc1    $t1, $31
    cvt.w.s $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0
    .endr
    ctc1    $zero, $31
    cvt.s.w $f2, $f0
    mfc1    $v0, $f2
    PUT     $v0

    move    $s2, $zero
inner:
    sll     $t0, $s2, 2
    addu    $t0, $s0, $t0
    lwc1    $f4, 0($t0)
    add.s   $f2, $f0, $f4
    mfc1    $v0, $f2
    PUT     $v0
    sub.s   $f2, $f0, $f4
    mfc1    $v0, $f2
    PUT     $v0
    mul.s   $f2, $f0, $f4
    mfc1    $v0, $f2
    PUT     $v0
    div.s   $f2, $f0, $f4
    mfc1    $v0, $f2
    PUT     $v0
    move    $v0, $zero
    COND    0, f
    COND    1, un
    COND    2, eq
    COND    3, ueq
    COND    4, olt
    COND    5, ult
    COND    6, ole
    COND    7, ule
    COND    8, sf
    COND    9, ngle
    COND    10, seq
    COND    11, ngl
    COND    12, lt
    COND    13, nge
    COND    14, le
    COND    15, ngt
    PUT     $v0
    c.lt.s  $f0, $f4
    BRF     bc1t
    BRF     bc1f
    BRF     bc1tl
    BRF     bc1fl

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
    .word 0x3FC00000, 0xC0200000, 0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC12345, 0x7149F2CA
    .word 0x40600000, 0x40200000, 0xBF000000, 0x4F000000, 0xC0600000, 0x000116C2, 0x3DCCCCCD
