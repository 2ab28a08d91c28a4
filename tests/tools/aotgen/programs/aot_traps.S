# Words that translated code reports instead of carrying out, and a load
# that faults after two register writes.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   guest_break             # 0x08804008
    .word   vfpu1_word              # 0x0880400C
    .word   vfpu4_word              # 0x08804010
    .word   overflow                # 0x08804014
    .word   fault                   # 0x08804018
begin:
    li      $t0, 0x08800000
    jr      $t0
    nop
guest_break:
    .word   0x000001CD              # break 7
    nop
vfpu1_word:
    .word   0x65800000              # opcode 0x19, format 3: not decoded
    nop
vfpu4_word:
    .word   0xD0400000              # opcode 0x34, group 2, selector 0: not decoded
    nop
overflow:
    li      $t1, 0x80000000
    li      $t2, 1
    li      $t3, 0x55
    sub     $t3, $t1, $t2
    nop
fault:
    li      $t4, 0x1234
    addiu   $t5, $t4, 1
    lw      $t6, 0($zero)           # address 0 lies outside guest memory
    nop
