# Which test programs a Windows build makes. Included at the end of the top-level list when
# building for Windows: every test, harness, fuzzer and soak target not named here is left out
# of the default build, for the reason given beside it, and tools/windows/test-wine.sh runs the
# ones named.
set(CORVAND_WINDOWS_TESTS
  # The engine's pure parts: text, extraction, records, messages, the reply rules, the site
  # descriptions, the workers and the run controller on canned sites.
  multipart_end_test reply_head_test site_descriptions_test extraction_test charsets_test
  page_text_test messages_test result_line_test domain_list_test records_test ui_gate_test
  worker_count_test worker_pool_test lookup_worker_test run_controller_test
  # corvand-cli's pieces in process: its workflows, and the platform layer's file operations.
  cli_workflow_test platform_test
  # The window's pieces without a site: the history, links, records, reading a list file.
  window_history_test links_test run_records_test domain_list_file_test window_app_test
  # Harnesses they need.
  corvand_test_main_core corvand_test_main_gui)

# Left out on Windows, and why:
# - request_test, page_fetch_test, proxy_test, site_kinds_test, run_end_to_end_test,
#   cli_policy_test, cli_pushback_test, start_settings_test, window_test, window_failures_test,
#   window_policy_test, window_settings_test, exit_during_run, corvand-soak, the fuzzers'
#   replays: they serve their sites from the loopback harness (testing/loopback_site.cpp),
#   written on POSIX sockets and poll, or a one-reply server built the same way.
# - resolve_test wraps the system's resolver through the dynamic linker (dlsym), which Windows
#   has no equivalent of.
# - fetch_policy_test reads memory and threads from /proc and getrusage (testing/process_status).
# - cli_test, history_process_test: they start programs and stop them with POSIX signals,
#   close and redirect descriptors, and run corvand-cli on pseudo-terminals. corvand-cli's
#   exchanges are checked under Wine byte for byte instead (tools/windows/exchanges/).
# - site_kinds_end_to_end_test, standin_site_test, standin_kinds_test: they start the stand-in
#   site and stop it with SIGTERM; tools/windows/test-wine.sh runs the Windows stand-in for the
#   exchanges instead.
# - history_test fills the disk with setrlimit(RLIMIT_FSIZE) and checks POSIX file modes.
# - cli_core_test types at corvand-cli's reader on a pseudo-terminal and measures the heap with
#   glibc's mallinfo2; test-wine.sh checks its --help names the program and the history's
#   Windows place instead.
# - site_settings_test runs a build-time checker found by its build path on the host.
# - xlsx_records_test reads the workbooks back with the host's Python (openpyxl), which a
#   Windows program cannot start.
# - import_test: under Wine its import cases take minutes and, run in one process, grow past
#   20 GB until the kernel kills them (on Linux the suite peaks at 38 MB; each case passes
#   alone under Wine). Not yet understood; left out so the run cannot take a shared machine's
#   memory.
# - window_start: the window is started under Xvfb by test-wine.sh instead.
function(corvand_windows_leave_out directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "UTILITY" AND NOT target IN_LIST CORVAND_WINDOWS_TESTS)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()
foreach(directory tests tests/soak tests/support testing fuzz)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${directory}/CMakeLists.txt)
    corvand_windows_leave_out(${PROJECT_SOURCE_DIR}/${directory})
  endif()
endforeach()
