# The Windows programs' resources: version details that Explorer's Properties
# (Details) and inventories read, in English and Korean; a manifest that runs
# the program as the user who starts it (asInvoker, never elevated) and names
# Windows 7, 8, 8.1 and 10/11 as the versions it is made for; and, for
# pelvan-output, its icons (cmake/icons.cmake), which a shortcut's Change Icon
# offers in their order. The window keeps Windows' default icon.
enable_language(RC)

set(PELVAN_COMPANY_NAME "pelvan-output developers" CACHE STRING
    "The CompanyName in the Windows programs' version details")
# LegalCopyright: the licence's own copyright line.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE pelvan_copyright REGEX "^Copyright " LIMIT_COUNT 1)

# A text inside a resource script's double quotes, where a quote is written twice.
function(pelvan_rc_string output_variable text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${output_variable} "${text}" PARENT_SCOPE)
endfunction()

# pelvan_windows_resources(TARGET DESCRIPTION_EN DESCRIPTION_KO [WITH_ICONS]):
# compiles TARGET's resource script and links it into TARGET.
function(pelvan_windows_resources target description_en description_ko)
  set(rc_file_name ${target}.exe)
  set(rc_internal_name ${target})
  pelvan_rc_string(rc_company "${PELVAN_COMPANY_NAME}")
  pelvan_rc_string(rc_copyright "${pelvan_copyright}")
  set(rc_description_en "${description_en}")
  set(rc_description_ko "${description_ko}")
  set(rc_manifest ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
  set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(JOIN version_parts "," rc_version_numbers)

  set(rc_icons "")
  set(icon_files "")
  if("WITH_ICONS" IN_LIST ARGN)
    set(rc_icon_note "its icons")
    set(id 1)
    foreach(ico ${PELVAN_WINDOWS_ICONS})
      string(APPEND rc_icons "${id} ICON \"${ico}\"\n")
      math(EXPR id "${id} + 1")
    endforeach()
    set(icon_files ${PELVAN_WINDOWS_ICONS})
  else()
    set(rc_icon_note "no icons")
  endif()

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
  # An object library of its own, so that the program's compiler options stay off windres.
  add_library(${target}_resources OBJECT ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon_files};${rc_manifest}")
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_resources>)
endfunction()
