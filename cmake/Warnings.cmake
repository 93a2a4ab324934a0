# Warnings are on for every target of ours, and clean.
set(VELO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-qual
    -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Lock discipline is checked where the compiler can check it.
  list(APPEND VELO_WARNINGS -Wthread-safety)
endif()
if(VELO_WERROR)
  list(APPEND VELO_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${VELO_WARNINGS}>")

# The sanitizer and fuzz builds are for tests only: their reports need
# function names and lines, not local variables, and the smaller debug
# information builds about a fifth faster.
if(VELO_SANITIZE OR VELO_TSAN OR VELO_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()

if(VELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's bounds analysis misreads vector inserts once the accesses are
    # instrumented; the warning stays, the build does not stop on it.
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wno-error=array-bounds>")
  endif()
endif()
