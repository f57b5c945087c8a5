# vigilo_add_test(<name> SOURCES <files...> [LIBS <libs...>] [SERVER] [GUI] [TIMEOUT <s>]
#                 [ENV <VAR=value...>])
#   SERVER: the test talks to the Firebird test server that scripts/test starts
#           (labelled "server"; it fails, never skips, when the server is missing).
#   GUI:    the test creates widgets; it runs on the offscreen platform.
#   ENV:    further environment of the test.
function(vigilo_add_test name)
  cmake_parse_arguments(T "SERVER;GUI" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  vigilo_add_test_run(${name} ${name} ${ARGN})
endfunction()

# vigilo_add_test_run(<test name> <executable> [SERVER] [GUI] [TIMEOUT <s>] [ENV <VAR=value...>])
#   Registers one more run of a test program built by vigilo_add_test, e.g. with another
#   environment.
function(vigilo_add_test_run name executable)
  cmake_parse_arguments(T "SERVER;GUI" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${executable})
  set(labels "")
  # Each test keeps its settings (key store, history) in a folder of its own, never
  # in the user's.
  set(env "VIGILO_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
          "XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.home/config"
          "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.home/data")
  if(T_SERVER)
    list(APPEND labels server)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # The test's own environment last: it may choose another platform (a screen of its own).
  list(APPEND env ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()

# vigilo_forbid_links(<target>... FORBIDDEN <library>...)
#   Stops the configuration when one of the targets links one of the libraries, directly or
#   through what it links (CMake targets and library files alike).
function(vigilo_forbid_links)
  cmake_parse_arguments(F "" "" "FORBIDDEN" ${ARGN})
  foreach(target ${F_UNPARSED_ARGUMENTS})
    set(seen "")
    set(pending ${target})
    while(pending)
      list(POP_FRONT pending current)
      get_target_property(type ${current} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(direct ${current} LINK_LIBRARIES)
        get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        get_target_property(imported ${current} IMPORTED)
        if(NOT imported AND direct)
          list(APPEND links ${direct})
        endif()
      endif()
      foreach(link ${links})
        # $<LINK_ONLY:Qt6::Core> and the like: the library inside the expression.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(NOT link OR link IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${link})
        if(link IN_LIST F_FORBIDDEN)
          message(FATAL_ERROR "${target} must run without a display, but it links ${link} (through ${current})")
        endif()
        if(TARGET ${link})
          list(APPEND pending ${link})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
