# A call from unit 0 into unit 1 and the code after it.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   after_call              # 0x08804008
    .word   callee                  # 0x0880400C
begin:
    move    $s1, $zero
    jal     callee
    nop
after_call:
    addiu   $s1, $s1, 1
    li      $t0, 0x08800000
    jr      $t0
    nop
    .org    0x4000
callee:
    addiu   $v0, $v0, 7
    jr      $ra
    nop
