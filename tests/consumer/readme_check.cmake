# Fails when a file the README shows is not, byte for byte, the file in the tree: the consumer
# program that CI builds against the installed package, and its CMakeLists.txt. The README marks
# each code block with two comments that name the file.
# Usage: cmake -DREADME=... -DSHOWN=tests/consumer/main.cpp -DFENCE=cpp -DPROGRAM=... -DOUT=...
#        -P readme_check.cmake
set(begin_marker "<!-- begin ${SHOWN} -->\n```${FENCE}\n")
set(end_marker "```\n<!-- end ${SHOWN} -->")

file(READ "${README}" readme)
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "${README} lacks the markers around ${SHOWN}")
endif()
string(LENGTH "${begin_marker}" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
if(length LESS 0)
  message(FATAL_ERROR "${README}: the end marker of ${SHOWN} comes before its begin marker")
endif()
string(SUBSTRING "${readme}" ${begin} ${length} shown)

file(WRITE "${OUT}" "${shown}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${PROGRAM}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "The README's ${SHOWN} differs from ${PROGRAM}; see: diff -u ${OUT} ${PROGRAM}")
endif()
