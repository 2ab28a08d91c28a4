# Unit 0 filled with code without loops whose parts are as large as their
# accesses allow: functions of many accesses (four in eight words), whose
# parts end at their last access that the slow call can name, then functions
# of few (one in sixteen words), whose parts end at their size. The tests
# enter at every word with bases in a0 (loads) and a1 (stores) that the
# tests choose, so every access of every part takes its slow way somewhere,
# and each resumes at its own next word. Between them a function that calls
# itself (entered at its start only), whose code on the context is copied,
# with its stack where the tests put sp.
#   s0: the fold of everything loaded and computed
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    jr      $ra
    nop
    .word   bank                    # 0x08804008: the first function
    .word   bank_end                # 0x0880400C: past the last
    .word   recurse                 # 0x08804010: a0 = depth
    .word   recurse_end             # 0x08804014

    .macro  dense k
    lw      $t0, (4 * (\k % 32))($a0)
    addu    $s0, $s0, $t0
    sw      $s0, (4 * ((\k + 7) % 32))($a1)
    lbu     $t1, ((\k * 5) % 128)($a0)
    xor     $s0, $s0, $t1
    sh      $s0, (2 * ((\k * 3) % 64))($a1)
    jr      $ra
    addiu   $s0, $s0, \k
    .endm

    .macro  sparse k
    sll     $s0, $s0, 1
    addiu   $s0, $s0, \k
    srl     $t1, $s0, 3
    xor     $s0, $s0, $t1
    lh      $t0, (2 * (\k % 64))($a0)
    addu    $t2, $t2, $s0
    sltu    $t3, $t2, $s0
    addu    $t4, $t4, $t3
    ori     $t5, $t0, \k
    subu    $t6, $t5, $t4
    xor     $s0, $s0, $t6
    sll     $t7, $s0, 2
    addu    $s0, $s0, $t7
    addiu   $t2, $t2, \k
    jr      $ra
    addiu   $s0, $s0, 1
    .endm

bank:
    .set    k, 1
    .rept   100
    dense   k
    .set    k, k + 1
    .endr
    # Entered at the last delay slot above, the code goes on to the exit
    # (the tests do not enter at this jump's own delay slot).
    j       0x08800000
    nop
# depth a0 down to 0, each level with its frame on the stack.
recurse:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    sw      $a0, 4($sp)
    beq     $a0, $zero, 1f
    addiu   $a0, $a0, -1            # the delay slot
    jal     recurse
    nop
    lw      $a0, 4($sp)
    sll     $s0, $s0, 1
    addu    $s0, $s0, $a0
1:  lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
recurse_end:
    .rept   100
    dense   k
    .set    k, k + 1
    .endr
    .rept   120
    sparse  k
    .set    k, k + 1
    .endr
bank_end:
    j       0x08800000
    nop

