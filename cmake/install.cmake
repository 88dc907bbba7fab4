# Installing (`cmake --install`, DESTDIR and CMAKE_INSTALL_PREFIX honoured):
# on Linux the programs, their man pages, the udev access rule and the
# documents; on Windows the layout of the zip.
include(GNUInstallDirs)

# pelvan_install_gzipped(DESTINATION FILE...): installs each FILE as FILE.gz,
# compressed as Debian does (gzip -9n: no name or time stamp, so the same text
# always packs to the same bytes). Man pages and the changelog go this way.
function(pelvan_install_gzipped destination)
  set(folder ${CMAKE_BINARY_DIR}/gzipped/${destination})
  set(outputs "")
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${folder}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${folder}/${name}
      COMMAND gzip -9nf ${folder}/${name}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file} VERBATIM)
    list(APPEND outputs ${folder}/${name}.gz)
  endforeach()
  string(MAKE_C_IDENTIFIER "gzipped_${destination}" target)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  install(FILES ${outputs} DESTINATION ${destination})
endfunction()

# pelvan_service_blocks(NAME TEXT OUT): TEXT with its blocks between the lines
# "#if PELVAN_WINDOWS_SERVICE" and "#endif" kept where pelvan-serve.exe is
# built and left out where it is not, the two lines dropped either way (NAME
# is the file's, for an error).
function(pelvan_service_blocks name text out)
  set(begin_line "#if PELVAN_WINDOWS_SERVICE\n")
  set(end_line "#endif\n")
  string(LENGTH "${begin_line}" begin_length)
  string(LENGTH "${end_line}" end_length)
  set(result "")
  while(TRUE)
    string(FIND "${text}" "${begin_line}" begin)
    if(begin EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${begin} before)
    math(EXPR begin "${begin} + ${begin_length}")
    string(SUBSTRING "${text}" ${begin} -1 text)
    string(FIND "${text}" "${end_line}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${name}: #if PELVAN_WINDOWS_SERVICE without its #endif")
    endif()
    string(APPEND result "${before}")
    if(TARGET pelvan-serve)
      string(SUBSTRING "${text}" 0 ${end} block)
      string(APPEND result "${block}")
    endif()
    math(EXPR end "${end} + ${end_length}")
    string(SUBSTRING "${text}" ${end} -1 text)
  endwhile()
  string(APPEND result "${text}")
  if(result MATCHES "(^|\n)#(if|endif)")
    message(FATAL_ERROR "${name}: a #if or #endif line out of its pair")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

if(NOT WIN32)
  # udev reads lib/udev/rules.d only under /usr; under another prefix the
  # rule is copied to /etc/udev/rules.d by hand (see the man page).
  set(PELVAN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
      "Where the udev access rule is installed, relative to the prefix")
  # systemd reads units from lib/systemd/system under /usr and /usr/local.
  set(PELVAN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
      "Where pelvan-serve's systemd units are installed, relative to the prefix")

  install(TARGETS pelvan-output pelvan-list pelvan-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The help window's module, where the program looks for it (cmake/linux.cmake).
  install(TARGETS pelvan-output-help LIBRARY DESTINATION ${PELVAN_HELP_MODULE_INSTALL_DIR})
  pelvan_install_gzipped(${CMAKE_INSTALL_MANDIR}/man1 packaging/pelvan-output.1 packaging/pelvan-list.1)
  # man shows these under a Korean locale.
  pelvan_install_gzipped(${CMAKE_INSTALL_MANDIR}/ko/man1 packaging/ko/pelvan-output.1 packaging/ko/pelvan-list.1)
  # pelvan-list's Korean messages, where gettext looks for them.
  install(FILES ${PELVAN_KOREAN_CATALOGUE} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/ko/LC_MESSAGES)
  install(FILES packaging/70-pelvan-output.rules DESTINATION ${PELVAN_UDEV_RULES_DIR})
  install(FILES packaging/pelvan-serve.service packaging/pelvan-serve.socket DESTINATION ${PELVAN_SYSTEMD_UNIT_DIR})
  pelvan_install_gzipped(${CMAKE_INSTALL_MANDIR}/man8 packaging/pelvan-serve.8)
  pelvan_install_gzipped(${CMAKE_INSTALL_MANDIR}/ko/man8 packaging/ko/pelvan-serve.8)
  # The user's guide, in English and Korean, under the same names as in the zip.
  install(FILES docs/user-guide.md docs/user-guide.ko.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  pelvan_install_gzipped(${CMAKE_INSTALL_DOCDIR} packaging/changelog)
  # Debian looks for the licence under this name.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES packaging/pelvan-output-reset-0x261.desktop packaging/pelvan-output-red-buzzer-0x261.desktop
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
else()
  # Installs the text FILE (a path in the source tree) at the zip's top with
  # CRLF line ends, for Notepad; a Korean one (*.ko.*) in UTF-8 behind a
  # byte-order mark, by which Notepad on a Korean Windows tells it from code
  # page 949. With SERVICE_BLOCKS its pelvan-serve.exe blocks are kept or
  # dropped (pelvan_service_blocks). Read and written as it is: configure_file
  # would take an @ in it for a variable.
  function(pelvan_install_windows_text file)
    cmake_parse_arguments(PARSE_ARGV 1 text "SERVICE_BLOCKS" "" "")
    get_filename_component(name ${file} NAME)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${file} content)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(text_SERVICE_BLOCKS)
      pelvan_service_blocks(${name} "${content}" content)
    endif()
    string(REPLACE "\n" "\r\n" content "${content}")
    if(name MATCHES "\\.ko\\.")
      string(ASCII 239 187 191 utf8_bom)
      set(content "${utf8_bom}${content}")
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${name} "${content}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${name} DESTINATION .)
  endfunction()

  # One folder per word size, each complete on its own, beside the texts.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(PELVAN_WINDOWS_FOLDER 32-bit)
  else()
    set(PELVAN_WINDOWS_FOLDER 64-bit)
  endif()
  install(TARGETS pelvan-output pelvan-list RUNTIME DESTINATION ${PELVAN_WINDOWS_FOLDER})
  # The service beside them, in a tree that builds it (PELVAN_WINDOWS_SERVICE).
  if(TARGET pelvan-serve)
    install(TARGETS pelvan-serve RUNTIME DESTINATION ${PELVAN_WINDOWS_FOLDER})
  endif()
  # Texts with CRLF line ends, for Notepad.
  configure_file(LICENSE ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt DESTINATION .)
  # The short guides, with what they say of pelvan-serve.exe only in a tree
  # that builds it, and the user's guide beside them, as the Linux package
  # has it.
  foreach(guide README.txt README.ko.txt)
    pelvan_install_windows_text(packaging/${guide} SERVICE_BLOCKS)
  endforeach()
  foreach(guide user-guide.md user-guide.ko.md)
    pelvan_install_windows_text(docs/${guide})
  endforeach()
endif()
