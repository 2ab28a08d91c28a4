# A call from unit 0 into unit 1 and the code after it: a call through a
# register to a leaf of unit 0 whose address the code makes.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_call              # 0x08804008
    .word   callee                  # 0x0880400C
    .word   leaf                    # 0x08804010
    .word   after_leaf              # 0x08804014
begin:
    move    $s1, $zero
    jal     callee
    nop
after_call:
    addiu   $s1, $s1, 1
    la      $t9, leaf
    jalr    $t9
    nop
after_leaf:
    li      $t0, 0x08800000
    jr      $t0
    nop
leaf:
    jr      $ra
    addiu   $s2, $s2, 1
    .org    0x4000
callee:
    addiu   $v0, $v0, 7
    jr      $ra
    nop
