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
  # Coverage for the fuzzer everywhere; only the fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(RUXA_SANITIZE)
  string(REPLACE "," ";" _ruxa_sanitizers "${RUXA_SANITIZE}")
  set(_ruxa_flags "-fsanitize=${RUXA_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_ruxa_flags})
  add_link_options("-fsanitize=${RUXA_SANITIZE}")
endif()
