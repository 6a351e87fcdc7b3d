# CPack pre-build script of the portable archive: adds the marker file to
# the staged tree.
file(GLOB_RECURSE velto_staged_exe LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/velto-desktop"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/velto-desktop")
list(LENGTH velto_staged_exe n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "portable package: expected one staged bin/velto-desktop, found ${n}")
endif()
get_filename_component(velto_bin "${velto_staged_exe}" DIRECTORY)
get_filename_component(velto_root "${velto_bin}" DIRECTORY)
file(COPY "${VELTO_PORTABLE_MARKER}" DESTINATION "${velto_root}/lib/velto-desktop")
