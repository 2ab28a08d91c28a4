# A small overlay module: the 64-byte header the game's loader leaves in
# guest memory, code in two units from base + 0x40, and a data block.
    .set noreorder
    .section .text.start, "ax"
header:
    .ascii  "MWo3"
    .word   0
    .word   0x09A5A580              # load address
    .word   code_end - code_start   # size A: the code
    .word   0x40                    # size B: the data block
    .space  12
    .asciz  "cont_task"
    .space  32 - 10
    .globl  code_start
code_start:
    move    $s0, $zero
    li      $a0, 10
    jal     local_sum
    nop
    move    $s1, $v0
    jal     far_function            # in the second unit
    move    $a0, $s1
    move    $s2, $v0
    lui     $t1, %hi(table)
    lw      $t2, %lo(table)($t1)
    addu    $s2, $s2, $t2
    li      $t0, 0x08800000
    jr      $t0
    nop
local_sum:
    move    $v0, $zero
1:  addu    $v0, $v0, $a0
    addiu   $a0, $a0, -1
    bne     $a0, $zero, 1b
    nop
    jr      $ra
    nop
    .org    0x4040 + 0x20
far_function:
    sll     $v0, $a0, 1
    addu    $v0, $v0, $a0
    jr      $ra
    addiu   $v0, $v0, 1
    .balign 16
code_end:

    .data
table:
    .word   1000
    .space  0x3C
