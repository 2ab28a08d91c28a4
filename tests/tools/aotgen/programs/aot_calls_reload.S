# Deep chains of calls through a register, and code loaded over code that ran
# before. The main module runs as translated code; the overlay region at
# 0x08A00000 lies outside it and is always interpreted.
#   s0: depth reached by a recursion through JALR inside unit 0
#   s1: sum left by a mutual recursion through JALR between units 0 and 1
#   s2, s3, s4: results of the first, second and again first overlay image
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
begin:
    li      $sp, 0x09F00000
    # 3000 nested calls of one function through t9, far past any chain limit
    # and the register-jump limit of one entry call.
    la      $t9, deep
    li      $a0, 3000
    jalr    $t9
    nop
    move    $s0, $v0
    # 400 nested calls that alternate between the units.
    la      $t9, ping
    li      $a0, 400
    jalr    $t9
    move    $v0, $zero
    move    $s1, $v0
    # The first image, run; the second loaded over it, run; the first again.
    la      $a1, image_a
    jal     load_and_call
    li      $a0, 9
    move    $s2, $v0
    la      $a1, image_b
    jal     load_and_call
    li      $a0, 9
    move    $s3, $v0
    la      $a1, image_a
    jal     load_and_call
    li      $a0, 7
    move    $s4, $v0
    li      $t0, 0x08800000
    jr      $t0
    nop

# v0 = depth(a0): 0 for 0, else depth(a0 - 1) + 1, the call through t9.
deep:
    beq     $a0, $zero, deep_end
    move    $v0, $zero
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    la      $t9, deep
    jalr    $t9
    addiu   $a0, $a0, -1
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    addiu   $v0, $v0, 1
deep_end:
    jr      $ra
    nop

# Copies the eight words at a1 to the overlay region and calls them with a0.
load_and_call:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    li      $t0, 0x08A00000
    li      $t1, 8
copy:
    lw      $t2, 0($a1)
    addiu   $a1, $a1, 4
    sw      $t2, 0($t0)
    addiu   $t1, $t1, -1
    bne     $t1, $zero, copy
    addiu   $t0, $t0, 4
    li      $t9, 0x08A00000
    jalr    $t9
    nop
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8

# Two position-independent images of eight words each.
image_a:                            # v0 = a0 + (a0 - 1) + ... + 1
    move    $v0, $zero
    move    $t0, $a0
1:  addu    $v0, $v0, $t0
    addiu   $t0, $t0, -1
    bgtz    $t0, 1b
    nop
    jr      $ra
    nop
image_b:                            # v0 = 2^a0, xor-ed with the last counter
    li      $v0, 1
    move    $t0, $a0
1:  sll     $v0, $v0, 1
    addiu   $t0, $t0, -1
    bgtz    $t0, 1b
    xor     $v0, $v0, $t0
    jr      $ra
    nop

# v0 += 2 * a0, then ping(a0 - 1) in unit 1 through t9, while a0 > 0.
pong:
    beq     $a0, $zero, pong_end
    sll     $t0, $a0, 1
    addu    $v0, $v0, $t0
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    la      $t9, ping
    jalr    $t9
    addiu   $a0, $a0, -1
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
pong_end:
    jr      $ra
    nop

    .org    0x4000
# v0 += a0, then pong(a0 - 1) in unit 0 through t9, while a0 > 0.
ping:
    beq     $a0, $zero, ping_end
    addu    $v0, $v0, $a0
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    la      $t9, pong
    jalr    $t9
    addiu   $a0, $a0, -1
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
ping_end:
    jr      $ra
    nop
