# Loads and stores at every byte alignment: the unaligned word pairs
# (lwl/lwr, swl/swr) alone and together, sign and zero extension of bytes
# and halfwords, and plain loads and stores at unaligned addresses.
#include "interp_harness.inc"
.include "allegrex.inc"

.macro FILL_DST
    li      $t1, 0xAAAAAAAA
    sw      $t1, 0($a1)
    sw      $t1, 4($a1)
    sw      $t1, 8($a1)
.endm

.macro PUT_DST
    lw      $v0, 0($a1)
    PUT     $v0
    lw      $v0, 4($a1)
    PUT     $v0
    lw      $v0, 8($a1)
    PUT     $v0
.endm

.macro MEMCASE k
    li      $v0, 0x11223344
    lwl     $v0, \k($a0)
    PUT     $v0
    li      $v0, 0x11223344
    lwr     $v0, \k($a0)
    PUT     $v0
    lwl     $v0, (\k + 3)($a0)
    lwr     $v0, \k($a0)
    PUT     $v0
    lb      $v0, \k($a0)
    PUT     $v0
    lbu     $v0, \k($a0)
    PUT     $v0
    lh      $v0, \k($a0)
    PUT     $v0
    lhu     $v0, \k($a0)
    PUT     $v0
    lw      $v0, \k($a0)
    PUT     $v0

    FILL_DST
    swl     $t2, (\k + 4)($a1)
    PUT_DST
    FILL_DST
    swr     $t2, (\k + 4)($a1)
    PUT_DST
    FILL_DST
    swl     $t2, (\k + 7)($a1)
    swr     $t2, (\k + 4)($a1)
    PUT_DST
    FILL_DST
    sb      $t2, (\k + 4)($a1)
    sh      $t2, (\k + 1)($a1)
    PUT_DST
    FILL_DST
    sw      $t2, (\k + 3)($a1)
    PUT_DST
.endm

    BEGIN_PROGRAM
    la      $a0, source
    la      $a1, destination
    li      $t2, 0x8899AABB
    MEMCASE 0
    MEMCASE 1
    MEMCASE 2
    MEMCASE 3
    # A load into r0 still reads memory and changes nothing.
    lw      $zero, 0($a0)
    PUT     $zero
    END_PROGRAM

    .data
    .align 4
source:
    .byte 0x81, 0x02, 0xF3, 0x74, 0x95, 0x06, 0xA7, 0x68, 0xC9, 0x1A, 0xEB, 0x3C, 0xDD, 0x4E, 0xFF, 0x50
destination:
    .space 16
