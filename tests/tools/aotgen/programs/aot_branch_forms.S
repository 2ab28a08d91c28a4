# Forward branches as compiled code makes them, one run of them long enough
# to span several parts (so that some branch is a part's last word, some
# delay slot a part's first, some target in the next part), entered by the
# tests at every word. The branches test a register the word before just
# wrote, their delay slots write the branch's own register, likely branches
# skip theirs, and loads and stores sit at the targets and just after the
# delay slots (the tests point gp into VRAM too, where every access goes
# the slow way).
#   s0-s7, a1-a3: data    gp: a block of scratch words    t9, t1: tested
    .set noreorder
    .altmacro
    .section .text.start, "ax"
    .globl _start
_start:
    jr      $ra
    nop
    .word   forms                   # 0x08804008: the first word entered
    .word   forms_end               # 0x0880400C: past the last

    # ra-rh: s registers by number; kind 0-2 picks the second branch.
    .macro  form ra, rb, rc, rd, re, rf, rg, rh, bit, off, odd, kind
    andi    $25, $\ra, \bit
    .if     \odd
    bne     $25, $0, 1f
    .else
    beq     $25, $0, 1f
    .endif
    addu    $25, $5, $0             # the delay slot rewrites the tested register
    lw      $8, \off($28)
    addu    $\rb, $\rb, $8
1:  sw      $\rc, \off + 4($28)
    subu    $9, $\rd, $6
    .if     \kind == 0
    beql    $9, $7, 2f              # likely: not taken skips its delay slot
    addiu   $\re, $\re, 3
    .elseif \kind == 1
    blez    $9, 2f
    subu    $9, $7, $9              # the delay slot rewrites the tested register
    .else
    bne     $9, $\rf, 2f
    lbu     $9, \off + 1($28)       # an access in the delay slot over the tested register
    .endif
    xor     $\rg, $\rg, $9
2:  lw      $10, \off + 8($28)
    addu    $\rh, $\rh, $10
    bgez    $\rh, 3f                # tests the word before, joined by its delay slot
    sra     $\rh, $\rh, 1
    ori     $\ra, $\ra, 0x40
3:
    .endm

    .macro  idiom k
    form    %(16 + (k % 8)), %(16 + ((k + 1) % 8)), %(16 + ((k + 2) % 8)), %(16 + ((k + 3) % 8)), %(16 + ((k + 4) % 8)), %(16 + ((k + 5) % 8)), %(16 + ((k + 6) % 8)), %(16 + ((k + 7) % 8)), %(1 << (k % 7)), %((k % 16) * 4), %(k % 2), %(k % 3)
    .endm

forms:
    .set    k, 0
    .rept   160
    idiom   %k
    .set    k, k + 1
    .endr
    jr      $ra
forms_end:                          # (an entry at the delay slot would run on past the code)
    nop
