# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# Every target gets -Wall -Wextra. The product's own targets (all but tests/,
# fuzz/ and bench/, whose fixtures and test macros shadow and narrow freely)
# also get the stricter set below, which the code meets; clang's -Wconversion
# also counts sign changes, which GCC's leaves to -Wsign-conversion, so that
# part stays off there as well.
set(VEXMORA_PRODUCT_WARNINGS
  -Wshadow -Wconversion -Woverloaded-virtual -Wextra-semi -Wimplicit-fallthrough -Wformat=2 -Wcast-qual
  -Wold-style-cast -Wmissing-declarations
  # libtiff hands its messages over as a format and a va_list.
  -Wno-format-nonliteral)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VEXMORA_PRODUCT_WARNINGS -Wduplicated-cond -Wlogical-op)
else()
  list(APPEND VEXMORA_PRODUCT_WARNINGS -Wno-sign-conversion)
endif()

function(vexmora_apply_product_warnings)
  vexmora_compiled_targets(compiled)
  while(compiled)
    list(POP_FRONT compiled target dir)
    if(NOT dir MATCHES "^(tests|fuzz|bench)(/|$)")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VEXMORA_PRODUCT_WARNINGS}>)
    endif()
  endwhile()
endfunction()
