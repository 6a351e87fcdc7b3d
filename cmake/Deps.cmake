# Third-party libraries, all from Debian packages through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(NLOHMANN REQUIRED IMPORTED_TARGET nlohmann_json)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# ZIP containers and XML parts (workbooks, Word documents), FreeXL for xls.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
# Settings profiles: the YAML event parser (typing and writing are ours).
pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)

pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET GLOBAL expat)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)

# Every shared object the program links costs each start its mapping and
# relocation, a one-shot `invoke` included. The C++ runtime and a small C++
# library only some commands use (pugixml) are linked into the programs
# instead, their symbols kept out of the programs' exported ones; fmt is used
# header-only. yaml-cpp (whose start-up code sets up the C++ streams) stays
# the system's shared one, linked only by the module that parses YAML. The C libraries (OpenSSL, ICU, libzip,
# simdjson, FreeXL, Expat, zlib) stay the system's shared ones, each opened
# through its library module when first used.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-static-libstdc++>
                 $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-static-libgcc>
                 -Wl,-z,pack-relative-relocs)
set(velto_static_archives)
foreach(dep PUGIXML:pugixml)
  string(REPLACE ":" ";" dep "${dep}")
  list(GET dep 0 prefix)
  list(GET dep 1 name)
  find_library(VELTO_${prefix}_ARCHIVE NAMES lib${name}.a HINTS ${${prefix}_LIBRARY_DIRS} REQUIRED)
  # The archive and what it needs itself.
  set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_LINK_LIBRARIES "${VELTO_${prefix}_ARCHIVE};m")
  list(APPEND velto_static_archives lib${name}.a)
endforeach()
list(JOIN velto_static_archives ":" velto_static_archives)
add_link_options(-Wl,--exclude-libs,${velto_static_archives})
set_target_properties(PkgConfig::FMT PROPERTIES INTERFACE_LINK_LIBRARIES "" INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

# Standalone Asio is header-only and ships no pkg-config entry.
add_library(velto_asio INTERFACE)
target_compile_definitions(velto_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(velto_asio INTERFACE Threads::Threads)

# embed_file(<target> <file> <symbol> <namespace>): compiles the file's bytes
# into <target> as `extern const std::string_view <namespace>::<symbol>`.
function(embed_file target input symbol ns)
  get_filename_component(abs "${input}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DNAME=${symbol} -DNAMESPACE=${ns}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS "${abs}" ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# FFmpeg libraries: container probing and decoding of recordings.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)

# Native playback: audio output and pitch-preserving time-stretch.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
