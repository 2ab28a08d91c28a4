# Calls and returns in code without loops (worked on the context), deeper
# than one entry call's 2048 register jumps: a function that calls itself
# 3000 levels deep inside its part, so that its returns jump inside the
# part; then two functions in parts of their own calling each other 1500
# levels deep, beyond the parts' nesting limit, so that every return jumps
# to another part. The last return of each leaves through the exit of a
# part entered at its first word.
#   v0, v1: down's levels and returns      a1, a2: ping's levels and returns
#   a3: pong's levels                       s0, s1: levels left
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    j       begin
    nop
begin:
    li      $sp, 0x09F00000
    li      $s0, 3000
    move    $v0, $zero
    jal     down
    move    $v1, $zero
    li      $s1, 1500
    jal     ping
    nop
    li      $t0, 0x08800000
    jr      $t0
    nop

down:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    addiu   $s0, $s0, -1
    beq     $s0, $zero, down_out
    addiu   $v0, $v0, 1
    jal     down
    nop
down_out:
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    addiu   $v1, $v1, 3

    .org    0x800
ping:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    addiu   $s1, $s1, -1
    beq     $s1, $zero, ping_out
    addiu   $a1, $a1, 1
    jal     pong
    nop
ping_out:
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    addiu   $a2, $a2, 5

    .org    0x1000
pong:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     ping
    addiu   $a3, $a3, 7
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 8
