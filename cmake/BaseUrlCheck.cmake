# The build refuses a lookup site address that the window would refuse at start. Rather than a
# pattern that mirrors the parser and drifts from it, a small host program asks the parser
# itself, before the programs that carry the address are linked.
add_executable(corvand-base-url-check ${CMAKE_CURRENT_LIST_DIR}/base_url_check.cpp)
target_link_libraries(corvand-base-url-check PRIVATE corvand_lookup)

set(_corvand_base_url_stamp ${CMAKE_BINARY_DIR}/generated/lookup_base_url.checked)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "Cross-compiling without an emulator: CORVAND_LOOKUP_BASE_URL is not checked")
  add_custom_target(corvand_base_url_checked)
else()
  # config.h changes exactly when the address does, so the check runs again then.
  add_custom_command(OUTPUT ${_corvand_base_url_stamp}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:corvand-base-url-check> --built
      "${CORVAND_LOOKUP_BASE_URL}"
    COMMAND ${CMAKE_COMMAND} -E touch ${_corvand_base_url_stamp}
    DEPENDS corvand-base-url-check ${CMAKE_BINARY_DIR}/generated/corvand/config.h
    COMMENT "Checking CORVAND_LOOKUP_BASE_URL"
    VERBATIM)
  add_custom_target(corvand_base_url_checked ALL DEPENDS ${_corvand_base_url_stamp})
endif()

# Called once the programs exist: none of them is linked before the address has passed.
function(corvand_programs_need_checked_base_url)
  foreach(program ${ARGN})
    if(TARGET ${program})
      add_dependencies(${program} corvand_base_url_checked)
    endif()
  endforeach()
endfunction()
