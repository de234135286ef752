# smsclient_check_thread_safety(): fails the configuration unless clang's thread-safety analysis,
# with the flags SMSCLIENT_THREAD_SAFETY gives, rejects a field read without its lock and accepts
# the same read with the lock held. Without it, annotations that expanded to nothing would let
# the threads preset pass whatever the code does.
function(smsclient_check_thread_safety)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  foreach(fault 0 1)
    try_compile(compiled ${CMAKE_BINARY_DIR}/thread-safety-canary/${fault} NO_CACHE
      SOURCES ${PROJECT_SOURCE_DIR}/cmake/ThreadSafetyCanary.cpp
      COMPILE_DEFINITIONS -DCANARY_FAULT=${fault} ${ARGN}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
      CXX_STANDARD 20
      OUTPUT_VARIABLE output)
    if(fault EQUAL 0 AND NOT compiled)
      message(FATAL_ERROR "the thread-safety canary does not compile with its lock held:\n${output}")
    endif()
    if(fault EQUAL 1 AND (compiled OR NOT output MATCHES "requires holding mutex"))
      message(FATAL_ERROR "clang's thread-safety analysis let a field read without its lock "
        "through (see cmake/ThreadSafetyCanary.cpp):\n${output}")
    endif()
  endforeach()
  message(STATUS "Thread-safety analysis: a field read without its lock fails the build")
endfunction()
