# Third-party dependencies: Debian's binary packages, plus SDL3 (built by
# scripts/setup into the cache folder) and the ImGui and basis_universal
# sources unpacked there, compiled here as static libraries.

if(VOSK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(SDL3 3.2 REQUIRED CONFIG PATHS "${VOSK_DEPS_DIR}/sdl3" NO_DEFAULT_PATH)
find_package(Vulkan REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(CURL REQUIRED)

set(VOSK_IMGUI_DIR "${VOSK_DEPS_DIR}/src/imgui")
set(VOSK_BASISU_DIR "${VOSK_DEPS_DIR}/src/basis-universal")
foreach(f "${VOSK_IMGUI_DIR}/imgui.h" "${VOSK_BASISU_DIR}/transcoder/basisu_transcoder.h")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "${f} is missing: run scripts/setup first")
  endif()
endforeach()

# Without imgui_demo.cpp: nothing shows ImGui's demo windows.
add_library(vosk_imgui STATIC
  "${VOSK_IMGUI_DIR}/imgui.cpp"
  "${VOSK_IMGUI_DIR}/imgui_draw.cpp"
  "${VOSK_IMGUI_DIR}/imgui_tables.cpp"
  "${VOSK_IMGUI_DIR}/imgui_widgets.cpp"
  "${VOSK_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp"
  "${VOSK_IMGUI_DIR}/backends/imgui_impl_vulkan.cpp")
target_include_directories(vosk_imgui SYSTEM PUBLIC "${VOSK_IMGUI_DIR}" "${VOSK_IMGUI_DIR}/backends")
target_link_libraries(vosk_imgui PUBLIC SDL3::SDL3 Vulkan::Vulkan)
add_library(Vosk::imgui ALIAS vosk_imgui)

add_library(vosk_basisu STATIC "${VOSK_BASISU_DIR}/transcoder/basisu_transcoder.cpp")
target_include_directories(vosk_basisu SYSTEM PUBLIC "${VOSK_BASISU_DIR}/transcoder")
target_compile_definitions(vosk_basisu PUBLIC BASISD_SUPPORT_KTX2=1 BASISD_SUPPORT_KTX2_ZSTD=1)
target_compile_options(vosk_basisu PRIVATE -w -fno-strict-aliasing)
target_link_libraries(vosk_basisu PUBLIC PkgConfig::ZSTD)
add_library(Vosk::basisu ALIAS vosk_basisu)
