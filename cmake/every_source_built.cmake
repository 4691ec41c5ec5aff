# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# vexmora_check_every_source_built(FOLDER...): stops the configuration at a
# C++ source under those folders that no target compiles, so a folder whose
# CMakeLists.txt is lost, or a file left out of one, cannot drop out
# silently.
function(vexmora_check_every_source_built)
  vexmora_compiled_targets(compiled)
  set(built)
  while(compiled)
    list(POP_FRONT compiled target dir)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR}/${dir})
      list(APPEND built ${path})
    endforeach()
  endwhile()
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
