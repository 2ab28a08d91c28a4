# The module information record the loader looks for, naming the import table.
    .section .rodata.sceModuleInfo, "a"
    .align 2
    .hword  0x0000              # attributes
    .byte   1, 1                # version
    .ascii  "SyntheticGame"
    .space  28 - 13             # the name field is 28 bytes
    .word   _gp
    .word   0, 0                # no exports
    .word   __lib_stub_top, __lib_stub_bottom
