/* An overlay module where the game places task modules. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(code_start)
SECTIONS
{
  . = 0x09A5A580;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .data : { *(.data .data.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
