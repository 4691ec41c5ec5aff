# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# cmake -DSOURCE_DIR=<tree> -P check_rooms.cmake: fails, naming each one,
# when a file includes a room that cmake/room_rules.txt does not let its own
# room use.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/room_rules.cmake)
vexmora_read_room_rules(${SOURCE_DIR})

set(tops)
foreach(room ${VEXMORA_ROOMS})
  string(REGEX REPLACE "/.*" "" top "${room}")
  list(APPEND tops ${top})
endforeach()
list(REMOVE_DUPLICATES tops)

set(files)
foreach(top ${tops})
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.cpp)
  list(APPEND files ${found})
endforeach()

set(violations 0)
set(checked 0)
foreach(file ${files})
  vexmora_room_of(${file} room)
  if("*" IN_LIST VEXMORA_ROOM_USES_${room})
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/[^\"]+\"")
  foreach(line ${includes})
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(included ${CMAKE_MATCH_1})
    if(NOT EXISTS ${SOURCE_DIR}/${included})
      continue()
    endif()
    vexmora_room_of(${included} used)
    if(used STREQUAL room OR used IN_LIST VEXMORA_ROOM_USES_${room})
      continue()
    endif()
    if(used STREQUAL "")
      set(used "no room")
    endif()
    message(SEND_ERROR "${file} (${room}) includes ${included} (${used}), which ${room} may not use")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) cross the room rules of cmake/room_rules.txt")
endif()
message(STATUS "${checked} files keep the room rules")
