# One boot of the VM suite and its cases as tests, for the suite that
# includes this (tests/vm, tests/vm-arm), which sets vm_scripts (tests/vm),
# kernel_dir and results_dir, vm_prefix (the tests' names begin with it),
# vm_kernel_fixture (the kernel's test) and vm_helpers (UHID_UNITS=...
# HIDG_RECORDER=..., the guest helpers built for the kernel's architecture).

# vm_boot(NAME SESSION FIXTURES [ENV NAME=VALUE...] [QEMU OPTION...] [CASES CASE...]):
# one boot that runs SESSION (with these QEMU options, devices, added), then
# one test per case that SESSION names (VM_PRINT_CASES=1 prints them), or per
# case of CASES, which the boot then runs alone (VM_CASES).
function(vm_boot name session fixtures)
  cmake_parse_arguments(PARSE_ARGV 3 boot "" "" "ENV;QEMU;CASES")
  list(JOIN boot_QEMU " " qemu_devices)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VM_PRINT_CASES=1 bash ${vm_scripts}/${session}
                  OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(cases UNIX_COMMAND "${cases}")
  if(boot_CASES)
    foreach(case ${boot_CASES})
      if(NOT case IN_LIST cases)
        message(FATAL_ERROR "${session} has no case ${case}")
      endif()
    endforeach()
    set(cases ${boot_CASES})
    list(JOIN cases " " case_words)
    list(APPEND boot_ENV "VM_CASES=${case_words}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vm_scripts}/${session})
  add_test(NAME ${vm_prefix}.${name}.boot
           COMMAND ${CMAKE_COMMAND} -E env "VM_QEMU_DEVICES=${qemu_devices}" bash ${vm_scripts}/boot.sh ${kernel_dir} ${results_dir}/${name} ${vm_scripts}/${session}
                   ${vm_helpers} ${boot_ENV})
  set_tests_properties(${vm_prefix}.${name}.boot PROPERTIES FIXTURES_SETUP ${vm_prefix}_${name} FIXTURES_REQUIRED "${vm_kernel_fixture};${fixtures}"
                       TIMEOUT 1200)
  foreach(case ${cases})
    add_test(NAME ${vm_prefix}.${name}.${case} COMMAND bash ${vm_scripts}/case_report.sh ${results_dir}/${name} ${case})
    # A case that cannot run in this guest ends with 77: skipped.
    set_tests_properties(${vm_prefix}.${name}.${case} PROPERTIES FIXTURES_REQUIRED ${vm_prefix}_${name} SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
