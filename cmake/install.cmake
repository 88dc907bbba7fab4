# Installing (`cmake --install`, DESTDIR and CMAKE_INSTALL_PREFIX honoured):
# the programs, their man pages, the udev access rule and the documents.
include(GNUInstallDirs)

add_subdirectory(tools/pelvan-list)

if(NOT WIN32)
  # udev reads lib/udev/rules.d only under /usr; under another prefix the
  # rule is copied to /etc/udev/rules.d by hand (see the man page).
  set(PELVAN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
      "Where the udev access rule is installed, relative to the prefix")

  install(TARGETS pelvan-output pelvan-list RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/pelvan-output.1 packaging/pelvan-list.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/70-pelvan-output.rules DESTINATION ${PELVAN_UDEV_RULES_DIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian looks for the licence under this name.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES packaging/pelvan-output-reset-0x261.desktop packaging/pelvan-output-red-buzzer-0x261.desktop
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
