# VFPU code: loads and stores of singles and quads (column and row forms),
# element arithmetic, prefixes (swizzle, saturation, negation, masks, a
# vflush that leaves them armed), immediates, conversions, functions,
# compares with their branches and conditional moves, control-register
# moves, matrix products, transforms and initialisers. Quads are stored to
# the mailbox with sv.q, singles with sv.s.
#include "interp_harness.inc"
.include "allegrex.inc"

.macro PUTQ vr
    ax_sv_q \vr, 0, r_s7
    addiu   $s7, $s7, 16
.endm
.macro PUTS vr
    ax_sv_s \vr, 0, r_s7
    addiu   $s7, $s7, 4
.endm
# The same delay-slot record as the integer branches; the target is two
# instructions past the delay slot.
.macro BRV op, cc
    move    $v0, $zero
    \op     \cc, 2
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 0x10
    addiu   $v0, $v0, 0x100
    PUT     $v0
.endm

    BEGIN_PROGRAM
    la      $a0, vectors
    ax_vflush
    ax_lv_q 0, 0, r_a0              # C000 = A
    ax_lv_q 1, 16, r_a0             # C010 = B
    ax_lv_q 3, 32, r_a0             # C030 = integers
    ax_lv_q 4, 48, r_a0             # C100 = angles

    ax_vadd 2, 0, 1, 4
    PUTQ    2
    ax_vsub 2, 0, 1, 4
    PUTQ    2
    ax_vmul 2, 0, 1, 4
    PUTQ    2
    ax_vdiv 2, 0, 1, 4
    PUTQ    2
    ax_vdot 2, 0, 1, 4
    PUTS    2
    ax_vscl 2, 0, 1, 4              # A times B[0]
    PUTQ    2
    ax_vcrsp 2, 0, 1                # lane 3 keeps A[3] * B[0]
    PUTQ    2

    ax_vpfxs 0x1B                   # lanes 3, 2, 1, 0
    ax_vmov 2, 0, 4
    PUTQ    2
    ax_vmov 2, 0, 4                 # the prefix was used up
    PUTQ    2
    ax_vpfxd 0x55                   # clamp every lane to [0, 1]
    ax_vmov 2, 0, 4
    PUTQ    2
    ax_vpfxt 0x200E4                # negate lane 1 of the second operand
    ax_vadd 2, 0, 1, 4
    PUTQ    2
    ax_vzero 2, 4
    PUTQ    2
    ax_vpfxd 0x100                  # lane 0 masked
    ax_vone 2, 4
    PUTQ    2
    ax_vcst 2, 9, 4                 # pi
    PUTQ    2
    ax_vidt 2, 4
    PUTQ    2
    ax_viim 2, -7
    PUTS    2
    ax_vfim 2, 0x3C00
    PUTS    2
    ax_vfim 2, 0x7C01
    PUTS    2
    ax_vpfxs 0x1B
    ax_vflush                       # 0xFFFF040D keeps the prefix armed
    ax_vmov 2, 0, 4
    PUTQ    2

    ax_vi2f 2, 3, 8, 4
    PUTQ    2
    ax_vf2in 2, 0, 1, 4
    PUTQ    2
    ax_vf2iz 2, 0, 1, 4
    PUTQ    2
    ax_vsin 2, 4, 4
    PUTQ    2
    ax_vcos 2, 4, 4
    PUTQ    2
    ax_vsqrt 2, 1, 4
    PUTQ    2
    ax_vrcp 2, 1, 4
    PUTQ    2
    ax_vsgn 2, 0, 4
    PUTQ    2
    ax_vfad 2, 0, 4
    PUTS    2

    ax_vcmp 2, 0, 1, 4              # LT
    ax_mfv  r_t0, 0x83
    PUT     $t0
    BRV     ax_bvt, 0
    BRV     ax_bvf, 0
    BRV     ax_bvtl, 1
    BRV     ax_bvfl, 1
    BRV     ax_bvt, 4
    BRV     ax_bvt, 5
    ax_vmov 2, 0, 4
    ax_vcmovt 2, 1, 6, 4            # lane by lane where the LT bit is set
    PUTQ    2

    li      $t0, 0x40400000
    ax_mtv  r_t0, 2                 # S020 = 3.0
    PUTS    2
    ax_mfv  r_v0, 0
    PUT     $v0
    li      $v0, 0x1234
    ax_mfv  r_v0, 0x95              # past the control registers: 0
    PUT     $v0

    ax_lv_q 2, 64, r_a0             # matrix 0 = A, B, P, B
    ax_lv_q 3, 16, r_a0
    ax_lv_q 5, 64, r_a0             # matrix 1 = angles, P, Q, R
    ax_lv_q 6, 80, r_a0
    ax_lv_q 7, 96, r_a0
    ax_vmmul 8, 0, 4, 4
    PUTQ    8
    PUTQ    9
    PUTQ    10
    PUTQ    11
    ax_vtfm 4, 8, 0, 4, 4
    PUTQ    8
    ax_vtfm 4, 8, 0, 4, 3           # homogeneous: the fourth component is 1
    PUTQ    8
    ax_vmidt 12, 4
    PUTQ    12
    PUTQ    13
    PUTQ    14
    PUTQ    15

    ax_vzero 2, 4
    ax_lv_s 0x62, 4, r_a0           # row 3 of column 2 = A[1]
    PUTQ    2
    ax_vmzero 0, 4
    ax_lv_q 0x20, 0, r_a0           # row 0 of matrix 0 = A
    PUTQ    0
    PUTQ    1

    # Every saturation form on both zeros and on quiet and signalling NaNs
    # of both signs.
    ax_lv_q 2, 112, r_a0            # C020 = +0, -0, quiet NaN, -signalling NaN
    ax_lv_q 3, 128, r_a0            # C030 = signalling NaN, -quiet NaN, -2, 0.5
    ax_vpfxd 0x55
    ax_vmov 8, 2, 4
    PUTQ    8
    ax_vpfxd 0xFF
    ax_vmov 8, 2, 4
    PUTQ    8
    ax_vpfxd 0x55
    ax_vmov 8, 3, 4
    PUTQ    8
    ax_vpfxd 0xFF
    ax_vmov 8, 3, 4
    PUTQ    8
    ax_vsat0 8, 2, 4
    PUTQ    8
    ax_vsat1 8, 2, 4
    PUTQ    8
    ax_vsat0 8, 3, 4
    PUTQ    8
    ax_vsat1 8, 3, 4
    PUTQ    8
    ax_vsat0 8, 34, 1               # S021 = -0
    PUTS    8
    ax_vsat1 8, 34, 1
    PUTS    8
    ax_vsat0 8, 2, 1                # S020 = +0
    PUTS    8
    END_PROGRAM

    .data
    .align 4
vectors:
    .float 1.5, -2.0, 3.25, 0.5                 # A
    .float 4.0, 0.25, -1.0, 2.0                 # B
    .word 256, -3, 7, 0x40000000                # integers
    .float 1.0, 0.5, 0.0, -1.0                  # angles (quarter turns)
    .float 0.5, 1.0, -1.5, 2.0                  # P
    .float -3.0, 0.75, 1.25, -0.5               # Q
    .float 2.5, -1.0, 0.0, 1.0                  # R
    .word 0x00000000, 0x80000000, 0x7FC00000, 0xFFBFFFFF  # zeros and NaNs
    .word 0x7F800001, 0xFFC00000, 0xC0000000, 0x3F000000  # NaNs, -2, 0.5
