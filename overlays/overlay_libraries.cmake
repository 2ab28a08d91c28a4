# The game's overlay libraries: one loadable library per overlay module the
# game places in its overlay regions, each translated by tools/aotgen from
# the module's image as the game loads it. The program accepts only these
# libraries, and installs one only when the guest bytes hash to the value
# its library was made from, so a library is only ever made from real bytes.

# vosk_overlay_table(<variable>): the table, one row per library:
# library | module name | guest base | image size | code size | units
function(vosk_overlay_table out)
  set(${out}
  "quenmark|game_sub|0x09C14280|0xE2480|0xB5E38|46"
  "dovrel|lobby_task|0x09A5A580|0xB0680|0xA2318|41"
  "piskett|arcade_task|0x09A5A580|0xFC00|0xF0D4|4"
  "lunhaw|edit_task|0x09A5A580|0x8E00|0x795C|2"
  "brevik|install_task|0x09A5A580|0x3200|0x2FC4|1"
  "totwell|gallery_task|0x09A5A580|0x2300|0x1D14|1"
  "sarnby|option_task|0x09A5A580|0x1900|0x1798|1"
  "melkin|demo_task|0x09A5A580|0x1980|0x1744|1"
  "ardwick|cont_task|0x09A5A580|0xB00|0x81C|1"
  PARENT_SCOPE)
endfunction()

# vosk_overlay_row(<library> <prefix>)
# Sets <prefix>_MODULE, _BASE, _IMAGE_SIZE, _CODE_SIZE and _UNITS from the
# table; a library the table does not name is an error.
function(vosk_overlay_row library prefix)
  vosk_overlay_table(table)
  foreach(row ${table})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    if(name STREQUAL library)
      list(GET fields 1 module)
      list(GET fields 2 base)
      list(GET fields 3 image_size)
      list(GET fields 4 code_size)
      list(GET fields 5 units)
      set(${prefix}_MODULE "${module}" PARENT_SCOPE)
      set(${prefix}_BASE "${base}" PARENT_SCOPE)
      set(${prefix}_IMAGE_SIZE "${image_size}" PARENT_SCOPE)
      set(${prefix}_CODE_SIZE "${code_size}" PARENT_SCOPE)
      set(${prefix}_UNITS "${units}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${library} is not one of the game's overlay libraries")
endfunction()

# vosk_overlay_library(<target> LIBRARY <library> IMAGE <file>
#                      [OUTPUT_DIRECTORY <dir>] [DEPENDS <targets>...])
# Translates the module image <file> (its bytes from the guest base, header
# first) into <dir>/<library>.so with the table's base, sizes and module
# name. The image must hold at least the header and the code.
function(vosk_overlay_library target)
  cmake_parse_arguments(ARG "" "LIBRARY;IMAGE;OUTPUT_DIRECTORY" "DEPENDS" ${ARGN})
  if(NOT ARG_LIBRARY OR NOT ARG_IMAGE)
    message(FATAL_ERROR "vosk_overlay_library(${target}): needs LIBRARY and IMAGE")
  endif()
  vosk_overlay_row(${ARG_LIBRARY} row)
  # A file that exists now is checked now; one made by the build (DEPENDS)
  # is checked by the translator.
  if(EXISTS "${ARG_IMAGE}")
    file(SIZE "${ARG_IMAGE}" size)
    math(EXPR needed "0x40 + ${row_CODE_SIZE}")
    if(size LESS needed)
      message(FATAL_ERROR "${ARG_IMAGE} holds ${size} bytes; the module ${row_MODULE} needs at least ${needed}")
    endif()
    # The header as the game's loader leaves it: its magic and the module name.
    file(READ "${ARG_IMAGE}" header LIMIT 64 HEX)
    string(SUBSTRING "${header}" 0 8 magic)
    string(SUBSTRING "${header}" 64 64 name_hex)
    string(HEX "${row_MODULE}" expected_name)
    string(LENGTH "${expected_name}" name_length)
    string(SUBSTRING "${name_hex}" 0 ${name_length} name_start)
    string(SUBSTRING "${name_hex}" ${name_length} 2 name_end)
    if(NOT magic STREQUAL "4d576f33" OR NOT name_start STREQUAL expected_name OR NOT name_end STREQUAL "00")
      message(FATAL_ERROR "${ARG_IMAGE} is not the image of the module ${row_MODULE}")
    endif()
  elseif(NOT ARG_DEPENDS)
    message(FATAL_ERROR "vosk_overlay_library(${target}): missing image ${ARG_IMAGE}")
  endif()
  # A shard compiles about six units; the large modules build in parallel.
  math(EXPR shards "(${row_UNITS} + 5) / 6")
  math(EXPR image_size "${row_IMAGE_SIZE}")
  math(EXPR code_size "${row_CODE_SIZE}")
  vosk_translate_guest(${target} OVERLAY "${ARG_IMAGE}" BASE ${row_BASE} LIBRARY ${ARG_LIBRARY}
    CODE_SIZE ${code_size} IMAGE_SIZE ${image_size} MODULE_NAME "${row_MODULE}"
    SHARDS ${shards} DEPENDS ${ARG_DEPENDS})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
endfunction()

# vosk_overlay_libraries(IMAGES <folder> OUTPUT_DIRECTORY <dir> [TARGETS <variable>])
# One library for every module of the table whose image <folder>/<module
# name>.bin exists (for example cont_task.bin for ardwick); the others are
# not built, and their modules run in the interpreter.
function(vosk_overlay_libraries)
  cmake_parse_arguments(ARG "" "IMAGES;OUTPUT_DIRECTORY;TARGETS" "" ${ARGN})
  set(built)
  set(missing)
  vosk_overlay_table(table)
  foreach(row ${table})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 library)
    list(GET fields 1 module)
    set(image "${ARG_IMAGES}/${module}.bin")
    if(EXISTS "${image}")
      vosk_overlay_library(overlay_${library} LIBRARY ${library} IMAGE "${image}"
        OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
      list(APPEND built overlay_${library})
    else()
      list(APPEND missing "${module}.bin")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " text)
    message(STATUS "Overlay images not in ${ARG_IMAGES}, their modules stay interpreted: ${text}")
  endif()
  if(ARG_TARGETS)
    set(${ARG_TARGETS} ${built} PARENT_SCOPE)
  endif()
endfunction()
