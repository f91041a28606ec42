# Warnings and sanitizers shared by every target of the project.

function(ruxa_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wimplicit-fallthrough)
  if(RUXA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op)
  endif()
endfunction()

if(RUXA_BUILD_FUZZ)
  # Coverage for the fuzzer everywhere; only the fuzz targets link its driver. Comparisons are
  # not traced: that serves only libFuzzer's byte mutations, a small share of the inputs here
  # (most are mutated as values, with every name the bindings know in the dictionary), and it took
  # more than a quarter of the run's time.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
endif()

if(RUXA_SANITIZE)
  string(REPLACE "," ";" _ruxa_sanitizers "${RUXA_SANITIZE}")
  set(_ruxa_flags "-fsanitize=${RUXA_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_ruxa_flags})
  add_link_options("-fsanitize=${RUXA_SANITIZE}")
endif()
