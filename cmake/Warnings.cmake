# Shared warning set for our own targets.
add_library(velto_warnings INTERFACE)
target_compile_options(velto_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
