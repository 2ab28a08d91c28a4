# Fixture toolchain: guest programs for the emulated CPU and disc images,
# built from committed sources into the build tree.

find_program(VOSK_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(VOSK_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(VOSK_XORRISO xorriso REQUIRED)

set(VOSK_GUEST_SUPPORT_DIR "${PROJECT_SOURCE_DIR}/tests/guest/support")
set(VOSK_GUEST_FLAGS
  -march=mips2 -mabi=32 -EL -msingle-float -mhard-float -mno-abicalls -fno-pic
  -G0 -static -no-pie -nostdlib -ffreestanding -fno-builtin -O2 -ffp-contract=off
  "-I${VOSK_GUEST_SUPPORT_DIR}" "-Wa,-I${VOSK_GUEST_SUPPORT_DIR}")

# vosk_guest_program(name SOURCES a.S b.c [LINKER_SCRIPT file] [FLAGS ...])
# Builds ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf, linked at 0x08804000, and a
# target <name> that tests can depend on. The ELF keeps its relocations (-q)
# so loaders can relocate it, and the property GUEST_ELF holds its path.
function(vosk_guest_program name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;FLAGS" ${ARGN})
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT "${VOSK_GUEST_SUPPORT_DIR}/guest.ld")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.elf")
  set(srcs)
  foreach(s ${ARG_SOURCES})
    get_filename_component(abs "${s}" ABSOLUTE)
    list(APPEND srcs "${abs}")
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS "${VOSK_GUEST_SUPPORT_DIR}/*")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${VOSK_GUEST_CC}" ${VOSK_GUEST_FLAGS} ${ARG_FLAGS}
            "-Wl,-T,${ARG_LINKER_SCRIPT}" -Wl,-n -Wl,-q -Wl,--build-id=none
            -o "${out}" ${srcs}
    DEPENDS ${srcs} ${support} "${ARG_LINKER_SCRIPT}"
    COMMENT "Building guest program ${name}.elf"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}")
  set_target_properties(${name} PROPERTIES GUEST_ELF "${out}")
endfunction()

# vosk_iso_image(name DIR folder [VOLUME_ID id])
# Builds ${CMAKE_CURRENT_BINARY_DIR}/<name>.iso (ISO 9660, 2048-byte sectors)
# from a committed folder; the property ISO_IMAGE holds its path.
function(vosk_iso_image name)
  cmake_parse_arguments(ARG "" "DIR;VOLUME_ID" "" ${ARGN})
  get_filename_component(dir "${ARG_DIR}" ABSOLUTE)
  if(NOT ARG_VOLUME_ID)
    set(ARG_VOLUME_ID "VOSK_TEST")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.iso")
  file(GLOB_RECURSE contents CONFIGURE_DEPENDS "${dir}/*")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${VOSK_XORRISO}" -as mkisofs -quiet -iso-level 2 -V "${ARG_VOLUME_ID}"
            -o "${out}" "${dir}"
    DEPENDS ${contents}
    COMMENT "Building disc image ${name}.iso"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}")
  set_target_properties(${name} PROPERTIES ISO_IMAGE "${out}")
endfunction()
