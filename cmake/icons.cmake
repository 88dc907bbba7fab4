# The icons: the program's own (a tower light) and one for each kind of
# request a user makes, so that a row of shortcuts can be told apart. Each is
# drawn once, as an SVG in packaging/icons, and rendered here to the sizes the
# platform needs: rsvg-convert draws it, optipng packs it without changing its
# colour type (the PNGs inside Windows icons stay 32-bit RGBA). On Linux they
# go into the hicolor theme; on Windows icotool packs each into an .ico.
#
# The order is the icons' order inside the Windows programs: the program's own
# first (Explorer shows the first), then all off, red, yellow, green, buzzer;
# the user's guide gives their numbers.
include(GNUInstallDirs)

set(PELVAN_ICON_NAMES pelvan-output pelvan-output-all-off pelvan-output-red pelvan-output-yellow
    pelvan-output-green pelvan-output-buzzer)
set(pelvan_icon_sources ${PROJECT_SOURCE_DIR}/packaging/icons)

if(WIN32)
  set(pelvan_icon_tools_list wine)
else()
  set(pelvan_icon_tools_list build)
endif()
foreach(tool rsvg-convert optipng)
  string(MAKE_C_IDENTIFIER "PELVAN_${tool}" variable)
  string(TOUPPER ${variable} variable)
  find_program(${variable} ${tool})
  if(NOT ${variable})
    message(FATAL_ERROR "${tool} not found: it renders the icons (scripts/setup ${pelvan_icon_tools_list})")
  endif()
endforeach()

# pelvan_render_icons(OUTPUT_VARIABLE SIZE...): renders every icon at each SIZE
# (pixels, square) to icons/SIZE/NAME.png in the build tree; sets
# OUTPUT_VARIABLE to the files, icon by icon, sizes in the order given.
function(pelvan_render_icons output_variable)
  set(files "")
  foreach(name ${PELVAN_ICON_NAMES})
    foreach(size ${ARGN})
      set(png ${CMAKE_BINARY_DIR}/icons/${size}/${name}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
        COMMAND ${PELVAN_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${pelvan_icon_sources}/${name}.svg
        COMMAND ${PELVAN_OPTIPNG} -quiet -o5 -nc -nb -strip all ${png}
        DEPENDS ${pelvan_icon_sources}/${name}.svg
        VERBATIM)
      list(APPEND files ${png})
    endforeach()
  endforeach()
  set(${output_variable} ${files} PARENT_SCOPE)
endfunction()

if(WIN32)
  # The sizes an icon of a Windows program carries: the small, list, large and
  # extra large icons at 100 % display scaling; Windows draws the other sizes
  # from them (20, 40 and 64 as well would cost 10 KB in each program).
  set(PELVAN_WINDOWS_ICON_SIZES 16 24 32 48 256)
  find_program(PELVAN_ICOTOOL icotool)
  if(NOT PELVAN_ICOTOOL)
    message(FATAL_ERROR "icotool not found: it packs the Windows icons (scripts/setup wine)")
  endif()
  pelvan_render_icons(pngs ${PELVAN_WINDOWS_ICON_SIZES})
  # One .ico per icon, each size a PNG inside it (as Windows reads them since Vista).
  set(PELVAN_WINDOWS_ICONS "")
  foreach(name ${PELVAN_ICON_NAMES})
    set(ico ${CMAKE_BINARY_DIR}/icons/${name}.ico)
    set(name_pngs ${pngs})
    list(FILTER name_pngs INCLUDE REGEX "/${name}\\.png$")
    list(TRANSFORM name_pngs PREPEND --raw= OUTPUT_VARIABLE raw_pngs)
    add_custom_command(OUTPUT ${ico}
      COMMAND ${PELVAN_ICOTOOL} --create --output=${ico} ${raw_pngs}
      DEPENDS ${name_pngs}
      VERBATIM)
    list(APPEND PELVAN_WINDOWS_ICONS ${ico})
  endforeach()
else()
  # The sizes of the hicolor theme's folders that desktops look in, beside the scalable one.
  set(PELVAN_THEME_ICON_SIZES 16 22 24 32 48 64 128 256)
  pelvan_render_icons(pngs ${PELVAN_THEME_ICON_SIZES})
  add_custom_target(pelvan-icons ALL DEPENDS ${pngs})
  foreach(size ${PELVAN_THEME_ICON_SIZES})
    set(size_pngs ${pngs})
    list(FILTER size_pngs INCLUDE REGEX "/icons/${size}/")
    install(FILES ${size_pngs} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  list(TRANSFORM PELVAN_ICON_NAMES PREPEND ${pelvan_icon_sources}/ OUTPUT_VARIABLE svgs)
  list(TRANSFORM svgs APPEND .svg)
  install(FILES ${svgs} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
