# Functions without loops, whose code works on the context itself, each
# called by the tests with a base address in a0, a value in a1 and ra at
# the exit. Their loads and stores of every width, at offsets around the
# base, meet RAM, its last bytes, the words past it, VRAM and the mirrors
# as the tests choose the base; registers are written between the accesses,
# so a fault shows which of them had run.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    jr      $ra
    nop
    .word   every_width             # 0x08804008
    .word   around_a_branch         # 0x0880400C
    .word   base_rewritten          # 0x08804010
    .word   every_width_loads       # 0x08804014: an entry inside a function
    .word   a_leaf                  # 0x08804018
    .word   an_absolute_address     # 0x0880401C

# Stores and loads of every width from a0 - 4 to a0 + 11.
every_width:
    addiu   $t0, $a1, 1
    sw      $t0, 0($a0)
    addiu   $t1, $a1, 0x7F83
    sh      $t1, 4($a0)
    sb      $t1, 7($a0)
every_width_loads:
    lw      $t2, 0($a0)
    lh      $t3, 4($a0)
    lhu     $t4, 4($a0)
    lb      $t5, 7($a0)
    lbu     $t6, 7($a0)
    addu    $v0, $t2, $t3
    lw      $zero, 8($a0)           # a load into r0 still accesses memory
    sw      $zero, 8($a0)
    sh      $t6, 10($a0)
    lw      $t7, -4($a0)
    sb      $a1, -1($a0)
    lhu     $t8, 10($a0)
    xor     $v1, $t7, $t8
    jr      $ra
    nop

# Words the tests never run: the functions after them lie in parts of the
# unit that start past slot 256, whose slow ways name their words by their
# index within the part.
    .fill   300, 4, 0

# Accesses in a delay slot, after it and at a branch's target; a1 chooses
# whether the branch is taken.
around_a_branch:
    addiu   $t0, $a1, 3
    beq     $a1, $zero, 1f
    lw      $t1, 0($a0)             # the delay slot
    sw      $t0, 4($a0)
    lbu     $t2, 5($a0)
1:  lw      $t3, 8($a0)
    sw      $t1, 12($a0)
    addu    $v0, $t3, $t1
    jr      $ra
    lhu     $v1, 14($a0)            # the delay slot of the return

# The base register written between the accesses: stepped, stored at its
# new place, then loaded over itself and moved by a1, so the last accesses
# go where a1 sends them.
base_rewritten:
    sw      $a1, 0($a0)
    addiu   $a0, $a0, 4
    sw      $a0, 0($a0)
    lw      $t0, -4($a0)
    lw      $a0, 0($a0)
    addu    $a0, $a0, $a1
    lw      $t1, 0($a0)
    sb      $t0, 1($a0)
    jr      $ra
    lhu     $v0, 2($a0)

# A short straight leaf, entered at its start as calls enter it (its code
# there runs as one block), with a register written between its accesses.
a_leaf:
    sw      $a1, 0($a0)
    lw      $v0, 4($a0)
    jr      $ra
    sb      $v0, 8($a0)             # the delay slot of the return

# An access at a fixed address (base r0), never one in RAM, after a store
# that a near jump to the load's long one follows: the load raises the
# guest memory error with the store done.
an_absolute_address:
    addiu   $t0, $a1, 5
    sw      $t0, 0($a0)
    addiu   $t1, $a1, 6
    lw      $t2, -4($zero)
    addiu   $v0, $t2, 1
    jr      $ra
    nop
