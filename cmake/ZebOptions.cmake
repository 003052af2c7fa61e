# Warnings and sanitizer switches shared by every target.
add_compile_options(-Wall -Wextra)

if(ZEB_SANITIZE AND ZEB_TSAN)
  message(FATAL_ERROR "ZEB_SANITIZE and ZEB_TSAN cannot be combined")
endif()
if(ZEB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZEB_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZEB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZEB_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  # Every object is instrumented for coverage; the fuzz executables add the libFuzzer main.
  # clang 14 cannot assemble the function-type check's prologue data next to
  # coverage counters in some objects ("Cannot represent a difference across
  # sections"), so that one check of the undefined set is left out.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
