# FPU arithmetic, compares and conversions on every ordered pair of edge
# operands: signed zeros, infinities, quiet and signalling NaNs of both
# signs and with payloads, subnormals, the extreme normals and values at
# the integer limits. Sums and products run with both operand orders (which
# NaN wins), also products fed straight into sums; results leave through
# swc1 and mfc1, and two accumulators and the outer operand stay in FPU
# registers across the loops.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
#define RESULTS 0x08A00000
#define HOST_EXIT 0x08800000
#define VALUE_COUNT 24

# Bit order of v0: condition 0 first, shifted up as the later ones come.
.macro COND name
    c.\name\().s $f2, $f4
    cfc1    $t1, $31
    srl     $t1, $t1, 23
    andi    $t1, $t1, 1
    sll     $v0, $v0, 1
    or      $v0, $v0, $t1
.endm

.macro KEEP freg
    swc1    \freg, 0($s7)
    addiu   $s7, $s7, 4
.endm

_start:
    li      $s7, RESULTS
    la      $s0, values
    li      $s3, VALUE_COUNT
    mtc1    $zero, $f20
    mtc1    $zero, $f22
    move    $s1, $zero
outer:
    sll     $t0, $s1, 2
    addu    $t0, $s0, $t0
    lwc1    $f2, 0($t0)
    sqrt.s  $f6, $f2
    KEEP    $f6
    abs.s   $f6, $f2
    KEEP    $f6
    neg.s   $f6, $f2
    KEEP    $f6
    mov.s   $f8, $f2
    KEEP    $f8
    round.w.s $f6, $f2
    KEEP    $f6
    trunc.w.s $f6, $f2
    KEEP    $f6
    ceil.w.s $f6, $f2
    KEEP    $f6
    floor.w.s $f6, $f2
    KEEP    $f6
    .irp mode, 0, 1, 2, 3
    li      $t1, \mode
    ctc1    $t1, $31
    cvt.w.s $f6, $f2
    KEEP    $f6
    .endr
    ctc1    $zero, $31
    cvt.s.w $f6, $f2
    KEEP    $f6
    # The bits through an integer register and back.
    mfc1    $t2, $f2
    mtc1    $t2, $f10
    KEEP    $f10

    move    $s2, $zero
inner:
    sll     $t0, $s2, 2
    addu    $t0, $s0, $t0
    lwc1    $f4, 0($t0)
    add.s   $f6, $f2, $f4
    KEEP    $f6
    add.s   $f6, $f4, $f2
    KEEP    $f6
    sub.s   $f6, $f2, $f4
    KEEP    $f6
    mul.s   $f6, $f2, $f4
    KEEP    $f6
    mul.s   $f12, $f4, $f2
    KEEP    $f12
    div.s   $f6, $f2, $f4
    mfc1    $v0, $f6
    sw      $v0, 0($s7)
    addiu   $s7, $s7, 4
    # Products fed straight into sums, in a loop over the values (where
    # translated code tests only the sum for NaN): product first, summed
    # into a factor's register; then product second, in the branch's delay
    # slot, from a mul into its own factor. Each pass stores the sum of the
    # pass before.
    move    $t4, $s0
    addiu   $t5, $s0, 4 * VALUE_COUNT
    mov.s   $f14, $f4
dot:
    swc1    $f14, 0($s7)
    lwc1    $f16, 0($t4)
    mul.s   $f18, $f16, $f2
    add.s   $f16, $f18, $f4
    swc1    $f18, 4($s7)
    swc1    $f16, 8($s7)
    addiu   $t4, $t4, 4
    mul.s   $f18, $f4, $f18
    addiu   $s7, $s7, 12
    bne     $t4, $t5, dot
    add.s   $f14, $f2, $f18
    KEEP    $f14
    # Loop-carried values: a sum that ends up NaN, a product of the last ones.
    add.s   $f20, $f20, $f6
    mul.s   $f22, $f12, $f6
    move    $v0, $zero
    COND    f
    COND    un
    COND    eq
    COND    ueq
    COND    olt
    COND    ult
    COND    ole
    COND    ule
    COND    sf
    COND    ngle
    COND    seq
    COND    ngl
    COND    lt
    COND    nge
    COND    le
    COND    ngt
    c.ole.s $f4, $f2
    bc1t    1f
    nop
    lui     $t1, 1
    or      $v0, $v0, $t1
1:  sw      $v0, 0($s7)
    addiu   $s7, $s7, 4
    addiu   $s2, $s2, 1
    bne     $s2, $s3, inner
    nop
    addiu   $s1, $s1, 1
    bne     $s1, $s3, outer
    nop
    li      $t0, HOST_EXIT
    jr      $t0
    nop

    .data
    .align 2
values:
    .word 0x00000000, 0x80000000, 0x3F800000, 0xBFC00000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7FC12345
    .word 0x7F800001, 0x7FA00000, 0xFFC00001, 0xFF800123, 0x00000001, 0x807FFFFF, 0x00800000, 0x7F7FFFFF
    .word 0xFF7FFFFF, 0x4F000000, 0xCF000000, 0x40200000, 0xC0600000, 0x3F000000, 0x1E3CE508, 0x40400000
