# Packages, made by cpack from the install rules of the build:
#   Linux:   a Debian package of the window (with its menu entry and icons),
#            zandrel-cli and its manual page:  cpack -G DEB  ->  zandrel_VERSION_ARCH.deb
#   Windows: a ZIP of zandrel.exe (the Win32 window) and zandrel-cli.exe, which
#            need no DLL beside them, and a short readme (cross build):
#            cpack -G ZIP  ->  zandrel-VERSION-windows-x86_64.zip
# Both land in packages/ of the build folder.
set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR Zandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text to Morse code to MIDI")
set(CPACK_PACKAGE_DESCRIPTION
    "Zandrel turns a line of text into International Morse code (Latin letters, digits, \
punctuation, the Russian alphabet) and renders it as MIDI: every dot and dash is one note \
of one pitch, every gap is silence. It saves the rhythm as a Standard MIDI File or plays it \
at once. The package holds the window (zandrel) and the command line (zandrel-cli).")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zandrel.app")
set(CPACK_PACKAGE_CONTACT "Zandrel developers <developers@zandrel.app>")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zandrel-${PROJECT_VERSION}-windows-x86_64)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION . RENAME README.txt)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  # The libraries the programs link (Qt, RtMidi, FluidSynth...) as dpkg-shlibdeps
  # finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(ZANDREL_WITH_FLUIDSYNTH)
    # The embedded synthesizer sounds only with a General MIDI soundfont.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fluid-soundfont-gm)
  endif()

  # The manual page, compressed as Debian keeps them.
  find_program(ZANDREL_GZIP gzip REQUIRED)
  set(man_page ${CMAKE_BINARY_DIR}/man/zandrel-cli.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZANDREL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/zandrel-cli.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zandrel-cli.1
    COMMENT "Compressing the manual page of zandrel-cli")
  add_custom_target(zandrel_man ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

include(CPack)
