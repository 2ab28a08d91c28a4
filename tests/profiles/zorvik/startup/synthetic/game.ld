/* The synthetic game: code at the load base, module information, the import
   table, and the import stubs at the game's own stub area. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x08804000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  .lib.stub : { __lib_stub_top = .; KEEP(*(.lib.stub)) __lib_stub_bottom = .; }
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.* COMMON) }
  _end = .;
  /* The game's map check, whose words tell the expected build. */
  . = 0x08844604;
  .has_map : { KEEP(*(.has_map)) }
  /* Two functions where the real game keeps its set-motion and skill
     checks, for the developer tools that hook those addresses. */
  . = 0x088D85BC;
  .hunter_set_motion : { KEEP(*(.hunter_set_motion)) }
  . = 0x088D9364;
  .hunter_has_skill : { KEEP(*(.hunter_has_skill)) }
  . = 0x0890B8E0;
  .sceStub.text : { KEEP(*(.sceStub.text)) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
