# cmake -DNODE=<node> -DOUT=<file> -DINPUTS=<a.js|b.js|...> -P PlimCheckScript.cmake
#
# Joins INPUTS in order into OUT and checks with `node --check` that the result parses as
# JavaScript; OUT is written only when it does, so a failed check runs again on the next build.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(_text "")
foreach(_f IN LISTS INPUTS)
  file(READ "${_f}" _part)
  string(APPEND _text "${_part}\n;\n")
endforeach()
file(WRITE "${OUT}.check.cjs" "${_text}")
execute_process(COMMAND "${NODE}" --check "${OUT}.check.cjs" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE "${OUT}.check.cjs")
  message(FATAL_ERROR "node --check failed on the editor's scripts")
endif()
file(RENAME "${OUT}.check.cjs" "${OUT}")
