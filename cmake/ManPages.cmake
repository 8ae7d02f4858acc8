# Manual pages, compressed as Debian installs them (gzip -9n: no name, no time stamp, so the
# same page gives the same bytes on every build).

# A page written by hand: compressed at build time and installed in section 1.
function(corvand_install_man_page source)
  if(WIN32)
    return()
  endif()
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/${name}
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${name}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  add_custom_target(man-${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# A page made by help2man from a program's own --help and --version (see help2man.cmake), where
# help2man is installed.
# An optional third argument names a help2man include file: sections the program's --help does
# not carry (ENVIRONMENT, FILES, EXIT STATUS).
function(corvand_help2man_page target description)
  set(include "")
  if(ARGC GREATER 2)
    set(include ${ARGV2})
  endif()
  # Windows has no manual pages, and a program built for it may not run where it is built.
  if(WIN32)
    return()
  endif()
  find_program(HELP2MAN help2man)
  if(NOT HELP2MAN)
    message(STATUS "help2man not found: ${target} gets no manual page")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}>
      "-DDESCRIPTION=${description}" -DOUTPUT=${page} "-DINCLUDE=${include}"
      -P ${PROJECT_SOURCE_DIR}/cmake/help2man.cmake
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/help2man.cmake ${include}
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
