# The install tree, laid out as an installed program finds it:
#   bin/velto-desktop
#   lib/velto-desktop/            the window module (libvelto-window.so), the
#                                 library modules (libvelto-*.so) and the
#                                 shipped files (the resource folder): notices,
#                                 licence texts, user guide, bundled-asr/,
#                                 bundled-asr-models/
#   share/applications, share/metainfo, share/icons/hicolor, share/doc
# and the packages made from it: a .deb (prefix /usr) and a portable .tar.gz
# (the only one that carries the portable-installation marker, which lets
# the in-app updater replace the tree).
set(VELTO_RESOURCE_INSTALL_DIR lib/velto-desktop)
set(VELTO_BUNDLED_ASR_DIR "" CACHE PATH "Folder laid out as bundled-asr/ (companion builds) to ship; empty: none")
set(VELTO_MODEL_PACK_DIR "" CACHE PATH "Folder laid out as bundled-asr-models/ (manifest.json, modelscope/) to ship; empty: none")
set(velto_linux ${CMAKE_SOURCE_DIR}/src/shell/linux)
set(velto_icons ${CMAKE_SOURCE_DIR}/src/shell/icons)
set(velto_app_id studio.tarnowelde.velto)

install(TARGETS velto-desktop RUNTIME DESTINATION bin)
install(TARGETS velto_window LIBRARY DESTINATION ${VELTO_RESOURCE_INSTALL_DIR})
install(FILES
    ${CMAKE_SOURCE_DIR}/resources/third-party-notices.txt
    ${CMAKE_SOURCE_DIR}/resources/third-party-license-texts.txt
    ${CMAKE_SOURCE_DIR}/resources/user-guide-zh.md
  DESTINATION ${VELTO_RESOURCE_INSTALL_DIR})
if(VELTO_BUNDLED_ASR_DIR)
  install(DIRECTORY ${VELTO_BUNDLED_ASR_DIR}/ DESTINATION ${VELTO_RESOURCE_INSTALL_DIR}/bundled-asr
          USE_SOURCE_PERMISSIONS)
endif()
if(VELTO_MODEL_PACK_DIR)
  install(DIRECTORY ${VELTO_MODEL_PACK_DIR}/ DESTINATION ${VELTO_RESOURCE_INSTALL_DIR}/bundled-asr-models)
endif()

install(FILES ${velto_icons}/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME ${velto_app_id}.png)
install(FILES ${velto_icons}/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME ${velto_app_id}.png)
install(FILES ${velto_icons}/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps RENAME ${velto_app_id}.png)
install(FILES ${velto_linux}/${velto_app_id}.desktop DESTINATION share/applications)
install(FILES ${velto_linux}/${velto_app_id}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${velto_linux}/copyright DESTINATION share/doc/velto-desktop)
# Compressed as Debian wants them (gzip -9n: no name, no time stamp).
foreach(doc changelog velto-desktop.1)
  execute_process(COMMAND gzip -9nc ${velto_linux}/${doc} OUTPUT_FILE ${CMAKE_BINARY_DIR}/${doc}.gz
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${doc} failed")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velto_linux}/changelog ${velto_linux}/velto-desktop.1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/velto-desktop)
install(FILES ${CMAKE_BINARY_DIR}/velto-desktop.1.gz DESTINATION share/man/man1)

# Packages: `cpack` in the build folder, or scripts/package.
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME velto-desktop)
set(CPACK_PACKAGE_VENDOR "Tarnowelde Studio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Transcription and proofreading workbench")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tarnowelde.studio/velto")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/;/node_modules/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnowelde Studio <support@tarnowelde.studio>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run as child processes (probing, remuxing, opening files and folders).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Velto turns recorded speech (interviews, oral-history recordings,\nlectures) into proofread transcripts and delivered documents, with a\nlocal speech-recognition engine, online engines, a waveform editor and\nWord, SRT and plain-text export.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(VELTO_PORTABLE_MARKER ${velto_linux}/portable-installation.txt)
configure_file(${CMAKE_SOURCE_DIR}/cmake/CPackOptions.cmake.in ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)
include(CPack)
