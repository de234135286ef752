# smsclient_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI] [SERVERS])
# One GoogleTest binary, registered with CTest, run offscreen. SERVERS: it uses the shared
# PostgreSQL/MariaDB test servers, so CTest never runs two such binaries at once.
function(smsclient_add_test)
  cmake_parse_arguments(T "GUI;SERVERS" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE smsclient_test_main_gui)
  else()
    target_link_libraries(${T_NAME} PRIVATE smsclient_test_main_core)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} smsclient_test_support GTest::gtest GTest::gmock smsclient_options)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-output/state;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(T_SERVERS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK smsclient_test_db_servers)
  endif()
endfunction()
