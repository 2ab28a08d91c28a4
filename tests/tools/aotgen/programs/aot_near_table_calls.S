# Calls through a table in data of leaves in the caller's own part, whose
# code loops: 1500 calls of two leaves that read the caller's delay slot
# (each call and its return count as register jumps), then a call of one
# that returns one word past its call's return point.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_call              # 0x08804008
    .word   near_a                  # 0x0880400C
begin:
    la      $s3, near_table
    li      $s0, 1500
    move    $v0, $zero
    move    $v1, $zero
loop:
    andi    $t0, $s0, 4
    addu    $t0, $s3, $t0
    lw      $t9, 0($t0)
    jalr    $t9
    move    $a0, $s0                # the callee reads this delay slot's result
after_call:
    addiu   $s0, $s0, -1
    bne     $s0, $zero, loop
    nop
    lw      $t9, 8($s3)
    jalr    $t9
    nop
    li      $s4, 99                 # skipped: the callee returns past it
    addiu   $s4, $s4, 1
    li      $t0, 0x08800000
    jr      $t0
    nop
skipper:
    addiu   $ra, $ra, 4
    jr      $ra
    nop
near_a:
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v1, $v1, 1
near_b:
    xor     $v0, $v0, $a0
    jr      $ra
    addiu   $v1, $v1, 1

    .data
    .balign 4
near_table:
    .word   near_a, near_b, skipper
