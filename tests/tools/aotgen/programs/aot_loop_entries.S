# Loops of several shapes, for entering the code at every word: inside a
# loop body, at a delay slot inside a loop, at a loop's condition. Loop
# counters count down to zero, so an entry anywhere ends soon; s0 and t2
# hold scratch addresses when entered past the code that sets them, t8 the
# exit (0x08800000, also the high half of the leaf's address).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   begin                   # 0x08804008: the first word to enter at
    .word   code_end                # 0x0880400C: the end of those words
begin:
    andi    $t0, $a0, 7
    lui     $s0, 0x08B0
outer:
    andi    $t1, $a1, 7
inner:
    addu    $v0, $v0, $t1
    sll     $t7, $t1, 2
    addu    $t2, $t7, $s0
    sw      $v0, 0($t2)
    addiu   $t1, $t1, -1
    bgtz    $t1, inner
    addiu   $v1, $v1, 3             # the inner loop's delay slot
    addiu   $t0, $t0, -1
    bgtz    $t0, outer
    xor     $a2, $a2, $v0           # the outer loop's delay slot
    # A loop entered at its condition.
    andi    $t3, $a3, 7
    b       cond
    nop
body:
    lw      $t4, 0($s0)
    addu    $t4, $t4, $t3
    sw      $t4, 4($s0)
    addiu   $t3, $t3, -1
cond:
    bgtz    $t3, body
    nop
    # A loop whose header is its condition, at the end of its body.
    andi    $t3, $a2, 7
    beqz    $a0, cond2
    nop
    j       cond2
    nop
body2:
    addiu   $s4, $s4, 5
    addiu   $t3, $t3, -1
cond2:
    bgtz    $t3, body2
    nop
    # A loop that calls a leaf, closed by a likely branch.
    andi    $t5, $a0, 3
call_loop:
    jal     leaf
    move    $a0, $t5                # the call's delay slot
    addu    $s1, $s1, $v0
    addiu   $t5, $t5, -1
    bgtzl   $t5, call_loop
    addiu   $s2, $s2, 1             # runs only when the branch is taken
    # A loop that calls the leaf through a register.
    lui     $t8, %hi(leaf)
    addiu   $t8, $t8, %lo(leaf)
    andi    $t5, $a1, 3
pointer_loop:
    jalr    $t8
    move    $a0, $t5                # the call's delay slot
    addu    $s3, $s3, $v0
    addiu   $t5, $t5, -1
    bgtz    $t5, pointer_loop
    nop
    # A float loop.
    mtc1    $zero, $f0
    andi    $t6, $a1, 7
    lui     $at, 0x3FC0
    mtc1    $at, $f1
floop:
    add.s   $f0, $f0, $f1
    addiu   $t6, $t6, -1
    bgtz    $t6, floop
    mul.s   $f1, $f1, $f1           # the float loop's delay slot
    swc1    $f0, 8($s0)
    swc1    $f1, 12($s0)
    j       0x08800000
    nop
leaf:
    sll     $v0, $a0, 1
    jr      $ra
    addiu   $v0, $v0, 1
    # Entered at the delay slot above, the code runs on to here.
    j       0x08800000
code_end:
    nop
