# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors

# Debian's hardening flags, as dpkg-buildflags gives them to every package
# it builds (fortified functions, stack protector, format checks, read-only
# relocations bound at start-up), for every build on a system that has it:
# the package is made from this same build. Optimisation and debug info stay
# with the build type; paths stay as they are, so the tests find theirs.
option(VEXMORA_DEB_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags" ON)
find_program(VEXMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VEXMORA_DEB_BUILDFLAGS OR NOT VEXMORA_DPKG_BUILDFLAGS OR VEXMORA_SANITIZE)
  return()
endif()

function(vexmora_deb_flags out name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${VEXMORA_DPKG_BUILDFLAGS} --get ${name}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-O[0-9s]?$|^-g$|^-ffile-prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

vexmora_deb_flags(vexmora_cppflags CPPFLAGS)
vexmora_deb_flags(vexmora_cxxflags CXXFLAGS)
vexmora_deb_flags(vexmora_cflags CFLAGS)
vexmora_deb_flags(vexmora_ldflags LDFLAGS)
add_compile_options(${vexmora_cppflags} "$<$<COMPILE_LANGUAGE:CXX>:${vexmora_cxxflags}>"
                    "$<$<COMPILE_LANGUAGE:C>:${vexmora_cflags}>")
add_link_options(${vexmora_ldflags})
