# Lays out the functions a start runs (cmake/startup-order.txt, written by
# scripts/startup-order) side by side ahead of the rest of the code: every
# page of code a start touches costs it a page fault and its tear-down at
# exit, and in link order those functions are spread over the whole program.
# Names the build no longer has are ignored; a stale list only costs speed.
set(VELTO_STARTUP_ORDER ${CMAKE_SOURCE_DIR}/cmake/startup-order.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELTO_STARTUP_ORDER})
file(STRINGS ${VELTO_STARTUP_ORDER} velto_startup_functions REGEX "^[A-Za-z_][A-Za-z0-9_.]*$")
set(velto_startup_script "SECTIONS\n{\n  .text.velto_startup :\n  {\n")
foreach(fn IN LISTS velto_startup_functions)
  string(APPEND velto_startup_script "    *(.text.${fn})\n")
endforeach()
string(APPEND velto_startup_script "  }\n}\nINSERT BEFORE .text;\n")
set(VELTO_STARTUP_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/startup-order.ld)
file(CONFIGURE OUTPUT ${VELTO_STARTUP_LINKER_SCRIPT} CONTENT "${velto_startup_script}")

# velto_startup_order(<program>): links the program with that layout.
function(velto_startup_order target)
  target_link_options(${target} PRIVATE -Wl,-T,${VELTO_STARTUP_LINKER_SCRIPT})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VELTO_STARTUP_LINKER_SCRIPT})
endfunction()
