# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# Reads cmake/room_rules.txt for the build (include roots) and for the
# room_rules test (direct includes), so both keep one list.
#
# vexmora_read_room_rules(SOURCE_DIR) sets VEXMORA_ROOMS (every room, the
# codec wildcard expanded) and, for each room R, VEXMORA_ROOM_USES_<R>: the
# rooms R may include, or "*" for all of them.
macro(vexmora_read_room_rules source_dir)
  file(GLOB _codec_dirs LIST_DIRECTORIES true RELATIVE ${source_dir} ${source_dir}/imaging/codecs/*)
  set(_codecs)
  foreach(_dir ${_codec_dirs})
    if(IS_DIRECTORY ${source_dir}/${_dir})
      list(APPEND _codecs ${_dir})
    endif()
  endforeach()
  file(STRINGS ${source_dir}/cmake/room_rules.txt _lines REGEX "^[^#].*:")
  set(VEXMORA_ROOMS)
  foreach(_line ${_lines})
    string(REGEX MATCH "^([^:]+):(.*)$" _match "${_line}")
    string(STRIP "${CMAKE_MATCH_1}" _room)
    separate_arguments(_uses UNIX_COMMAND "${CMAKE_MATCH_2}")
    list(TRANSFORM _uses REPLACE "^imaging/codecs/\\*$" "${_codecs}")
    if(_room STREQUAL "imaging/codecs/*")
      set(_rooms ${_codecs})
    else()
      set(_rooms ${_room})
    endif()
    foreach(_r ${_rooms})
      list(APPEND VEXMORA_ROOMS ${_r})
      set(VEXMORA_ROOM_USES_${_r} ${_uses})
    endforeach()
  endforeach()
endmacro()

# The room that holds path (relative to the source root): the longest room
# whose folder contains it; empty when none does.
function(vexmora_room_of path out)
  set(best "")
  foreach(room ${VEXMORA_ROOMS})
    string(LENGTH "${room}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    string(LENGTH "${best}" best_n)
    if(head STREQUAL "${room}/" AND n GREATER best_n)
      set(best ${room})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()
