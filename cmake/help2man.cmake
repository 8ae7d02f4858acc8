# Writes a program's manual page with help2man, as a script (cmake -P) so that what the page
# holds does not depend on the machine that builds it:
# - the program runs in UTF-8 and help2man reads it so, or its Chinese becomes "?" marks;
# - the user's settings file is named as ~/.config/corvand/corvand.ini, not with the build
#   user's home folder;
# - the examples keep one command a line instead of running together in one paragraph.
#
#   cmake -DHELP2MAN=... -DPROGRAM=... -DDESCRIPTION=... -DOUTPUT=page.1 -P help2man.cmake
# No hyphen in it: help2man writes "-" as "\-".
set(home /nonexistent)
set(include_option "")
if(INCLUDE)
  set(include_option --include=${INCLUDE})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=CORVAND_LOOKUP_BASE_URL
    HOME=${home} LC_ALL=C.UTF-8
    ${HELP2MAN} --no-info --section=1 --source=Corvand --locale=C.UTF-8
    --name=${DESCRIPTION} ${include_option} ${PROGRAM}
  OUTPUT_VARIABLE page
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM} failed: ${result}")
endif()
string(REPLACE "${home}/" "~/" page "${page}")

# Examples: no filling, so each command stays on its own line.
string(FIND "${page}" ".SH EXAMPLES\n" start)
if(start GREATER -1)
  string(SUBSTRING "${page}" 0 ${start} before)
  string(SUBSTRING "${page}" ${start} -1 examples)
  string(LENGTH ".SH EXAMPLES\n" heading)
  string(SUBSTRING "${examples}" ${heading} -1 examples)
  string(FIND "${examples}" "\n.SH " end)
  if(end GREATER -1)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${examples}" ${rest} -1 after)
    string(SUBSTRING "${examples}" 0 ${rest} examples)
  else()
    set(after "")
  endif()
  string(REGEX REPLACE "^\\.IP\n" "" examples "${examples}")
  set(page "${before}.SH EXAMPLES\n.nf\n${examples}.fi\n${after}")
endif()
if(page MATCHES "${home}")
  message(FATAL_ERROR "the manual page of ${PROGRAM} still names the build's home folder")
endif()
file(WRITE ${OUTPUT} "${page}")
