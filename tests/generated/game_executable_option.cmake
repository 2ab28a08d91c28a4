# The hint of a build without translated code names this command: configure
# with VOSK_GAME_EXECUTABLE and rebuild. Configured so in a fresh folder, the
# build must translate that executable and link its units into Vosk; a path
# that names no file must stop the configuration with its own message.
# Run as a test:
#   cmake -DSOURCE=<source folder> -DELF=<executable> -DNINJA=<ninja> -P game_executable_option.cmake

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
else()
  set(temp "/tmp")
endif()
string(RANDOM LENGTH 16 tag)
set(build "${temp}/vosk-game-executable-option-${tag}")
file(REMOVE_RECURSE "${build}")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja "-DVOSK_GAME_EXECUTABLE=${ELF}"
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  file(REMOVE_RECURSE "${build}")
  message(FATAL_ERROR "configuring with VOSK_GAME_EXECUTABLE failed:\n${errors}")
endif()
execute_process(COMMAND "${NINJA}" -C "${build}" -t inputs Vosk RESULT_VARIABLE listed OUTPUT_VARIABLE inputs)
execute_process(COMMAND "${NINJA}" -C "${build}" -t commands generated/vosk_generated_aot/aot_units.cpp
  OUTPUT_VARIABLE commands)
file(REMOVE_RECURSE "${build}")
if(NOT listed EQUAL 0 OR NOT inputs MATCHES "vosk_generated_aot/aot_units\\.cpp\\.o")
  message(FATAL_ERROR "Vosk does not link the translated units:\n${inputs}")
endif()
string(FIND "${commands}" "executable ${ELF} --out" translation)
if(translation EQUAL -1)
  message(FATAL_ERROR "the build does not translate ${ELF}:\n${commands}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja
  "-DVOSK_GAME_EXECUTABLE=${build}/missing/EBOOT.ELF"
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${build}")
if(configured EQUAL 0 OR NOT errors MATCHES "VOSK_GAME_EXECUTABLE names a missing file")
  message(FATAL_ERROR "a missing executable was not refused:\n${errors}")
endif()
