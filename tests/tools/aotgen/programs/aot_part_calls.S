# Calls by JAL between the parts of one unit (functions 0x800 bytes apart,
# more than a part holds, so each lies in a part of its own): from code with a loop and from code
# without, to callees that return where they were called from, return
# elsewhere, or go on in another part before they return; a chain of calls
# nested deeper than the parts' nesting limit; and a call from another unit.
# Short straight-line leaves too, which loops copy and code without a loop
# calls: in another part, in the caller's own part, one that returns one
# word past its call, and a long run of calls of which some fall on the
# last words of parts.
#   s0: twice's work (2 per turn)      s1, s7: words after skip_return's call
#   s2: turns of the calling loop      s3: skip_return's calls
#   s4: wander's work                  s5, s6: levels of ping and pong
#   v1: leaf_add's sum of a0           a1: leaf_add's calls
#   a2: leaf_skip's calls (+100 for each word it skips that ran)
#   a3: leaf_near's work (3 per call) and leaf_here's (5)
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
    .word   twice                   # 0x08804008: the callee hooks replace
    .word   spare                   # 0x0880400C: a word for host code
    .word   leaf_add                # 0x08804010: the leaf hooks replace
begin:
    li      $sp, 0x09F00000
    li      $a0, 5
    jal     twice
    nop
    jal     skip_return
    nop
    addiu   $s1, $s1, 100           # skipped by the return
    addiu   $s1, $s1, 1
    jal     wander
    nop
    li      $a0, 60
    jal     ping
    nop
    jal     caller
    nop
    li      $a0, 7
    jal     leaf_add                # in another part
    nop
    jal     leaf_add
    addiu   $a0, $a0, 3             # the delay slot sets the argument
    jal     leaf_skip
    nop
    addiu   $a2, $a2, 100           # skipped by the return
    jal     leaf_near               # in this part
    nop
    li      $t1, 20
loop:
    move    $a0, $t1
    jal     twice
    addiu   $s2, $s2, 1
    jal     leaf_add                # copied
    nop
    addiu   $t1, $t1, -1
    bne     $t1, $zero, loop
    nop
    jal     far
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop
leaf_near:
    addiu   $a3, $a3, 3
    jr      $ra
    nop

# s0 += 2 * a0, by a loop: callers call it rather than copy it.
    .org    0x800
twice:
    move    $t0, $a0
twice_loop:
    addiu   $s0, $s0, 2
    addiu   $t0, $t0, -1
    bgtz    $t0, twice_loop
    nop
    jr      $ra
    nop
spare:
    jr      $ra
    nop

# Returns one word past its return address.
    .org    0x1000
skip_return:
    addiu   $s3, $s3, 1
    beq     $zero, $zero, 1f
    nop
1:  addiu   $ra, $ra, 4
    jr      $ra
    nop

# Goes on in another part, which returns.
    .org    0x1800
wander:
    addiu   $s4, $s4, 1
    j       wander_tail
    nop
    .org    0x2000
wander_tail:
    addiu   $s4, $s4, 10
    jr      $ra
    nop

# a0 levels of ping and pong calling each other.
    .org    0x2800
ping:
    blez    $a0, 1f
    nop
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    addiu   $a0, $a0, -1
    jal     pong
    addiu   $s5, $s5, 1
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
1:  jr      $ra
    nop
    .org    0x3000
pong:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     ping
    addiu   $s6, $s6, 1
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

# Leaves: straight-line up to their return.
    .org    0x3400
leaf_add:
    addu    $v1, $v1, $a0
    jr      $ra
    addiu   $a1, $a1, 1
leaf_skip:
    addiu   $ra, $ra, 4
    jr      $ra
    addiu   $a2, $a2, 1

# The same calls from code without a loop.
    .org    0x3800
caller:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    li      $a0, 2
    jal     twice
    nop
    jal     skip_return
    nop
    addiu   $s7, $s7, 100           # skipped by the return
    addiu   $s7, $s7, 1
    jal     leaf_near               # in another part
    nop
    .rept   150
    jal     leaf_add
    addiu   $a0, $a0, 1
    .endr
    jal     leaf_here               # in this part
    nop
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
leaf_here:
    addiu   $a3, $a3, 5
    jr      $ra
    nop

    .org    0x4000
far:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    li      $a0, 3
    jal     twice
    nop
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
