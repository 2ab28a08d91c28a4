# Calls by JAL to two functions that host code may replace: from their own
# unit (a host jump in translated code) and from the next unit.
#   s0: calls that reached the leaf's own code
#   s1: turns of the loop in the body's own code (three a call)
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   leaf                    # 0x08804008
    .word   body                    # 0x0880400C
    .word   after_near_leaf         # 0x08804010
    .word   after_far_leaf          # 0x08804014
begin:
    li      $sp, 0x09F00000
    jal     leaf
    nop
after_near_leaf:
    jal     body
    nop
    jal     far
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop

# Straight-line code up to its return: callers copy it.
leaf:
    addiu   $s0, $s0, 1
    jr      $ra
    nop

# A loop: callers enter it as a function of its own.
body:
    li      $t0, 3
body_loop:
    addiu   $s1, $s1, 1
    addiu   $t0, $t0, -1
    bne     $t0, $zero, body_loop
    nop
    jr      $ra
    nop

    .org    0x4000
far:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     leaf
    nop
after_far_leaf:
    jal     body
    nop
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
