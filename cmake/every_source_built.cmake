# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# vexmora_check_every_source_built(FOLDER...): stops the configuration at a
# C++ source under those folders that no target compiles, so a folder whose
# CMakeLists.txt is lost, or a file left out of one, cannot drop out
# silently.
function(vexmora_check_every_source_built)
  vexmora_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(built)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND built ${path})
    endforeach()
  endforeach()
  set(missing)
  foreach(folder ${ARGN})
    file(GLOB_RECURSE sources ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source ${sources})
      if(NOT source IN_LIST built)
        file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
        list(APPEND missing ${name})
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "No target compiles:\n  ${text}")
  endif()
endfunction()
