# Turns nid_tables.txt into C++ tables. Run as a build step:
#   cmake -DINPUT=nid_tables.txt -DOUTPUT=nid_tables.cpp -P nid_tables.cmake
# A record without a NID gets the first four bytes of the SHA-1 of its
# function name, read as a little-endian word.

include("${CMAKE_CURRENT_LIST_DIR}/nid_records.cmake")

file(STRINGS "${INPUT}" lines)
set(table_a "")
set(table_b "")
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 3 OR count GREATER 4)
    message(FATAL_ERROR "nid_tables: bad record: ${line}")
  endif()
  list(GET fields 0 table)
  list(GET fields 1 module)
  list(GET fields 2 name)
  if(count EQUAL 4)
    list(GET fields 3 nid)
    if(NOT nid MATCHES "^0x[0-9A-F]+$")
      message(FATAL_ERROR "nid_tables: bad NID: ${line}")
    endif()
  else()
    nid_of_name("${name}" nid)
  endif()
  set(record "    {\"${module}\", ${nid}u, \"${name}\"},\n")
  if(table STREQUAL "A")
    string(APPEND table_a "${record}")
  elseif(table STREQUAL "B")
    string(APPEND table_b "${record}")
  else()
    message(FATAL_ERROR "nid_tables: unknown table: ${line}")
  endif()
endforeach()

set(text "// Generated from runtime/nid_tables.txt by runtime/nid_tables.cmake; do not edit.
#include \"runtime/nid_tables.h\"

namespace kestle {

namespace {

constexpr NidRecord kTableA[] = {
${table_a}};

constexpr NidRecord kGameImports[] = {
${table_b}};

}  // namespace

std::span<const NidRecord> builtin_nid_records() { return kTableA; }

std::span<const NidRecord> game_import_nids() { return kGameImports; }

}  // namespace kestle
")

file(WRITE "${OUTPUT}" "${text}")
