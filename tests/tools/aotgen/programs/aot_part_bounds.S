# A unit filled with functions, cut into many parts, and a short second
# unit whose last part is short: every function is called through a table
# (from the other unit and from its own), some also by JAL across units
# and inside a unit. Each call folds its function's number into s0, so a
# call that ran the wrong code, or ran on past its function, changes it.
# Functions come in pairs: a leaf of 4 words before its `jr ra` (short
# enough for call sites to copy) and one of 10, which stores and loads
# back a word at gp (the driver points it into VRAM, where every access
# takes the slow way).
#   s0: the calls' fold    s1, s2: table walk    s3: calls made
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       driver
    nop
    .word   bank                    # 0x08804008: the first function
    .word   bank_end                # 0x0880400C: past unit 0's functions
    .word   unit1_functions         # 0x08804010: unit 1's first function
    .word   program_end             # 0x08804014: the code's last word

    .macro  short k
    sll     $s0, $s0, 1
    addiu   $s0, $s0, \k
    xor     $t0, $t0, $s0
    addiu   $s3, $s3, 1
    jr      $ra
    nop
    .endm

    .macro  long k
    sll     $s0, $s0, 1
    addiu   $s0, $s0, \k
    srl     $t1, $s0, 3
    xor     $s0, $s0, $t1
    addu    $t2, $t2, $s0
    sltu    $t3, $t2, $s0
    addu    $t4, $t4, $t3
    sw      $s0, 0($gp)
    lw      $t6, 0($gp)
    addiu   $s3, $s3, 1
    jr      $ra
    nop
    .endm

# 227 pairs of 18 words fill unit 0 to 8 words before its end.
bank:
    .set    k, 1
    .rept   227
    short   k
    long    k + 1
    .set    k, k + 2
    .endr
bank_end:
    .org    0x4000

# Unit 1: the driver, then a few functions, the last at the end of the code.
driver:
    li      $sp, 0x09F00000
    li      $gp, 0x04000100
    move    $s0, $zero
    move    $s3, $zero
    la      $s1, table
    la      $s2, table_end
walk:
    lw      $t9, 0($s1)
    jalr    $t9
    addiu   $s1, $s1, 4
    bne     $s1, $s2, walk
    nop
    # By JAL: unit 0's first and last functions and some between, then
    # unit 1's own.
    jal     bank
    nop
    jal     bank + 24
    nop
    .set    k, 0
    .rept   20
    jal     bank + 72 * (k * 11 + 3)
    nop
    jal     bank + 72 * (k * 11 + 3) + 24
    nop
    .set    k, k + 1
    .endr
    jal     bank + 72 * 226
    nop
    jal     bank + 72 * 226 + 24
    nop
    jal     unit1_functions
    nop
    .set    k, 0
    .rept   5
    jal     unit1_pairs + 72 * k * 2
    nop
    jal     unit1_pairs + 72 * k * 2 + 24
    nop
    .set    k, k + 1
    .endr
    li      $t0, 0x08800000
    jr      $t0
    nop
unit1_functions:
    # Longer than a part, and every word before its return an access, so
    # parts end at an access: its slow way goes on in the next part. Each
    # store has a word of its own, so one left out shows in memory.
    .set    k, 0
    .rept   150
    sw      $s0, 8 * k($gp)
    lw      $t7, 8 * k + 4($gp)
    .set    k, k + 1
    .endr
    addiu   $s3, $s3, 1
    jr      $ra
    nop
unit1_pairs:
    .set    k, 1001
    .rept   10
    short   k
    long    k + 1
    .set    k, k + 2
    .endr
    # The code's last words: entered here, or run on into, they leave for
    # the exit (the final delay slot alone would fall off the code).
    j       0x08800000
program_end:
    nop

    .data
    .balign 4
table:
    .set    k, 0
    .rept   227
    .word   bank + 72 * k, bank + 72 * k + 24
    .set    k, k + 1
    .endr
    .set    k, 0
    .rept   10
    .word   unit1_pairs + 72 * k, unit1_pairs + 72 * k + 24
    .set    k, k + 1
    .endr
table_end:
