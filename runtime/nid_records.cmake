# Reading nid_tables.txt in build scripts (cmake -P), shared by every script
# that needs a function's NID.

# The NID of a function name: the first four bytes of its SHA-1, read as a
# little-endian word.
function(nid_of_name name out)
  string(SHA1 digest "${name}")
  string(TOUPPER "${digest}" digest)
  string(SUBSTRING "${digest}" 0 2 b0)
  string(SUBSTRING "${digest}" 2 2 b1)
  string(SUBSTRING "${digest}" 4 2 b2)
  string(SUBSTRING "${digest}" 6 2 b3)
  set(${out} "0x${b3}${b2}${b1}${b0}" PARENT_SCOPE)
endfunction()

# Sets record_<module>_<name> to the NID of every record of the tables file:
# the one written there, or else the one computed from the name.
macro(read_nid_records tables_file)
  file(STRINGS "${tables_file}" _nid_lines)
  foreach(_nid_line IN LISTS _nid_lines)
    if(_nid_line STREQUAL "" OR _nid_line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" _nid_fields "${_nid_line}")
    list(LENGTH _nid_fields _nid_count)
    if(_nid_count LESS 3)
      continue()
    endif()
    list(GET _nid_fields 1 _nid_module)
    list(GET _nid_fields 2 _nid_name)
    if(_nid_count EQUAL 4)
      list(GET _nid_fields 3 _nid_value)
    else()
      nid_of_name("${_nid_name}" _nid_value)
    endif()
    set("record_${_nid_module}_${_nid_name}" "${_nid_value}")
  endforeach()
endmacro()
