# Build rules that run the translator (tools/aotgen) on guest code.
#
# vosk_translate_guest(<name> ELF <executable> [NAMESPACE <ns>] [SHARDS <n>] [OBJECT]
#                      [DEPENDS <targets>...] [COMPILE_OPTIONS <options>...])
#   Translates a guest executable (loaded at 0x08804000) into its units and
#   builds them as the static library <name> (an OBJECT library with OBJECT,
#   so that the list of unit registrations replaces the runtime's weak empty
#   one). Functions go into namespace <ns> (default kestle).
#
# vosk_translate_guest(<name> OVERLAY <module> BASE <address> LIBRARY <library>
#                      [CODE_SIZE <bytes>] [IMAGE_SIZE <bytes>] [MODULE_NAME <text>]
#                      [SHARDS <n>] [DEPENDS <targets>...] [COMPILE_OPTIONS <options>...])
#   Translates an overlay module (a raw image from its base, or an ELF that
#   places it there) into the loadable library <library>.so, exporting
#   zorvik_overlay_info and zorvik_register_overlay and importing the
#   runtime's entry points from the program.
#
# The target's property AOT_SOURCE_DIR names the folder of generated sources.
#
# vosk_shard_sources(<out> <prefix> <count>)
#   Sets <out> to <prefix>00.cpp ... for <count> shards, numbered as the
#   translator (and the game-scale benchmark's native twins) name them.
function(vosk_shard_sources out prefix count)
  math(EXPR last "${count} - 1")
  set(names)
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND names "${prefix}${i}.cpp")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(vosk_translate_guest name)
  cmake_parse_arguments(ARG "OBJECT"
    "ELF;OVERLAY;NAMESPACE;SHARDS;BASE;LIBRARY;CODE_SIZE;IMAGE_SIZE;MODULE_NAME"
    "DEPENDS;COMPILE_OPTIONS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vosk_translate_guest(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_aot")

  if(ARG_ELF AND NOT ARG_OVERLAY)
    set(input "${ARG_ELF}")
    set(command executable "${input}" --out "${out_dir}" --shards ${ARG_SHARDS})
    if(ARG_NAMESPACE)
      list(APPEND command --namespace "${ARG_NAMESPACE}")
    endif()
  elseif(ARG_OVERLAY AND NOT ARG_ELF)
    if(NOT ARG_BASE OR NOT ARG_LIBRARY)
      message(FATAL_ERROR "vosk_translate_guest(${name}): OVERLAY needs BASE and LIBRARY")
    endif()
    set(input "${ARG_OVERLAY}")
    set(command overlay "${input}" --out "${out_dir}" --shards ${ARG_SHARDS}
        --base ${ARG_BASE} --library ${ARG_LIBRARY})
    foreach(option CODE_SIZE IMAGE_SIZE MODULE_NAME)
      if(ARG_${option})
        string(TOLOWER "${option}" flag)
        string(REPLACE "_" "-" flag "${flag}")
        list(APPEND command "--${flag}" "${ARG_${option}}")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "vosk_translate_guest(${name}): give exactly one of ELF and OVERLAY")
  endif()

  vosk_shard_sources(sources "${out_dir}/aot_shard_" ${ARG_SHARDS})
  list(APPEND sources "${out_dir}/aot_units.cpp")

  # aotgen rewrites only the files whose text changed, so a new translator
  # build recompiles only what it changed.
  add_custom_command(OUTPUT ${sources}
    COMMAND aotgen ${command}
    DEPENDS aotgen "${input}"
    COMMENT "Translating ${input}"
    VERBATIM)

  if(ARG_OVERLAY)
    add_library(${name} MODULE ${sources})
    vosk_target_options(${name})
    # Only the two exports leave the library; the runtime's entry points are
    # bound against the program when it loads the library.
    set_target_properties(${name} PROPERTIES
      PREFIX "" OUTPUT_NAME "${ARG_LIBRARY}"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    if(ARG_OBJECT)
      add_library(${name} OBJECT ${sources})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    vosk_target_options(${name})
    target_link_libraries(${name} PUBLIC kestle_translated)
  endif()
  target_compile_options(${name} PRIVATE ${VOSK_SANITIZE_UNIT_RELIEF})
  # Jump targets keep the compiler's alignment, although units have one at
  # almost every word and the padding is about a tenth of their code: a loop
  # whose head is only reached by a jump loses its alignment too, which made
  # a pointer call within a unit twice as slow.
  if(ARG_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${ARG_COMPILE_OPTIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  # No link-time optimisation for units: across files it inlines the guest
  # memory's out-of-line slow paths into the inline fast paths, which then
  # stop being inlined into the units' loops (more host instructions).
  set_target_properties(${name} PROPERTIES AOT_SOURCE_DIR "${out_dir}"
    INTERPROCEDURAL_OPTIMIZATION OFF INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)
endfunction()
