# Fails when the program the README shows is not, byte for byte, the consumer program that CI
# builds against the installed package. The README marks the code block with two comments.
# Usage: cmake -DREADME=... -DPROGRAM=... -DOUT=... -P readme_check.cmake
set(begin_marker "<!-- begin tests/consumer/main.cpp -->\n```cpp\n")
set(end_marker "```\n<!-- end tests/consumer/main.cpp -->")

file(READ "${README}" readme)
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "${README} lacks the markers around the consumer program")
endif()
string(LENGTH "${begin_marker}" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
if(length LESS 0)
  message(FATAL_ERROR "${README}: the end marker comes before the begin marker")
endif()
string(SUBSTRING "${readme}" ${begin} ${length} shown)

file(WRITE "${OUT}" "${shown}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${PROGRAM}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "The README's program differs from ${PROGRAM}; see: diff -u ${OUT} ${PROGRAM}")
endif()
