# Counted loops of several shapes, each a function the tests call with its
# bounds in a0 to a3 and ra at the exit: the counter tested against a
# register, against zero and through a set-on-less-than, stepping up and
# down, its accesses before and after the step and in the delay slot. The
# tests choose bounds that keep every access in RAM, reach its last word,
# run one past it, start below it, or go through VRAM and mirrors.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    jr      $ra
    nop
    .word   sum_bytes               # 0x08804008
    .word   copy_words              # 0x0880400C
    .word   fill_halves             # 0x08804010
    .word   store_floats            # 0x08804014
    .word   words_until             # 0x08804018
    .word   words_after_step        # 0x0880401C
    .word   column_sum              # 0x08804020

# a0: the first byte, a1: the end; the load before the step.
sum_bytes:
    move    $v0, $zero
1:  lbu     $t0, 0($a0)
    addiu   $a0, $a0, 1
    bne     $a0, $a1, 1b
    addu    $v0, $v0, $t0
    jr      $ra
    nop

# a0: source, a1: destination, a2: words; the destination steps in the
# delay slot, after its store.
copy_words:
1:  lw      $t0, 0($a0)
    addiu   $a2, $a2, -1
    addiu   $a0, $a0, 4
    sw      $t0, 0($a1)
    bgtz    $a2, 1b
    addiu   $a1, $a1, 4
    jr      $ra
    nop

# a0: the first halfword less 2, a1: the limit, a2: the value; goes on while
# the stepped pointer is below the limit.
fill_halves:
1:  sh      $a2, 2($a0)
    addiu   $a0, $a0, 2
    sltu    $t0, $a0, $a1
    bnez    $t0, 1b
    addiu   $a2, $a2, 3
    jr      $ra
    nop

# a0: the last word, a2: a signed counter that goes up to 5, a3: a float's
# bits; the pointer steps down in the delay slot.
store_floats:
    mtc1    $a3, $f0
1:  swc1    $f0, 0($a0)
    lwc1    $f2, 4($a0)
    add.s   $f0, $f0, $f2
    addiu   $a2, $a2, 1
    slti    $t0, $a2, 5
    bnez    $t0, 1b
    addiu   $a0, $a0, -4
    jr      $ra
    nop

# a0: the first word plus 8, a1: the bound; goes on while the stepped
# pointer is at most the bound, as signed words.
words_until:
    move    $v0, $zero
1:  lw      $t1, -8($a0)
    addu    $v0, $v0, $t1
    addiu   $a0, $a0, 8
    slt     $t0, $a1, $a0
    beqz    $t0, 1b
    nop
    jr      $ra
    nop

# a0: the first word less 4, a2: words less one; the load after its
# pointer's step, the count in another register that steps after the test.
words_after_step:
    move    $v0, $zero
1:  addiu   $a0, $a0, 4
    lw      $t1, 0($a0)
    addu    $v0, $v0, $t1
    bnez    $a2, 1b
    addiu   $a2, $a2, -1
    jr      $ra
    nop

# a0: the first word, a1: the stride in bytes, a2: words; the pointer steps
# by a register (its accesses keep their tests), before the count's test.
column_sum:
    move    $v0, $zero
1:  lw      $t1, 0($a0)
    addiu   $a2, $a2, -1
    addu    $a0, $a0, $a1
    bnez    $a2, 1b
    addu    $v0, $v0, $t1
    jr      $ra
    nop
