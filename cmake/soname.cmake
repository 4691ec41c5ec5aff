# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# The soname of the shared library at path (as the dynamic loader finds it
# at run time), read from its dynamic section; configuring fails without one.
function(vexmora_soname out path)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "no soname in ${path}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# A codec that opens library (a pkg-config module) only when it is first
# used: the module's headers and flags for target, its soname as the
# definition macro, and no link to it.
function(vexmora_load_on_demand target module macro)
  pkg_check_modules(${module}_ON_DEMAND REQUIRED ${module})
  find_library(${module}_ON_DEMAND_FILE NAMES ${${module}_ON_DEMAND_LIBRARIES}
               HINTS ${${module}_ON_DEMAND_LIBRARY_DIRS} NO_CACHE)
  if(NOT ${module}_ON_DEMAND_FILE)
    message(FATAL_ERROR "${module}: no library file")
  endif()
  vexmora_soname(soname ${${module}_ON_DEMAND_FILE})
  target_include_directories(${target} SYSTEM PRIVATE ${${module}_ON_DEMAND_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${${module}_ON_DEMAND_CFLAGS_OTHER})
  target_compile_definitions(${target} PRIVATE ${macro}="${soname}")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  # dpkg-shlibdeps sees no link to it: the package names it itself.
  set_property(GLOBAL APPEND PROPERTY VEXMORA_ON_DEMAND_LIBRARIES ${${module}_ON_DEMAND_FILE})
endfunction()

# The Debian packages that hold the libraries loaded on demand, as
# "name, name"; empty where dpkg knows none of them.
function(vexmora_on_demand_packages out)
  get_property(files GLOBAL PROPERTY VEXMORA_ON_DEMAND_LIBRARIES)
  set(packages "")
  foreach(file ${files})
    get_filename_component(real ${file} REALPATH)
    execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND owner MATCHES "^([^:,]+)")
      list(APPEND packages ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
