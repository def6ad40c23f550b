# One library target per layer, its sources globbed from the layer's folders
# (non-recursive, so nested layers such as orvek/ostrel stay separate).
# The sources are compiled in batches of eight, one file including them all
# (ZELKOR_UNITY): each header is parsed once a batch, which halves the time
# the libraries take to build. A batch shares one scope, so a file whose
# file-local names (or a using-directive) clash with another file's of the
# layer is compiled ALONE, listed by its path in the project: a clash of
# overloads could otherwise change a call silently.
function(zelkor_layer name)
  cmake_parse_arguments(L "" "" "DIRS;LINKS;ALONE" ${ARGN})
  set(srcs)
  foreach(d IN LISTS L_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp ${PROJECT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${name} ${ZELKOR_LAYER_KIND} ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LINKS})
    if(ZELKOR_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      # The compiler takes the included sources for headers and warns of
      # their own types that use a file-local one; built one by one, the
      # same code gets the warning only where it matters.
      target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      foreach(f IN LISTS L_ALONE)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${f})
          message(FATAL_ERROR "${name}: ALONE names ${f}, which is not there")
        endif()
        set_source_files_properties(${PROJECT_SOURCE_DIR}/${f} TARGET_DIRECTORY ${name}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  endif()
endfunction()

# The *_test.cpp files under tests/<dir>/ (its sub-folders mirror the
# layer's) are labelled with the layer. Those of one sub-folder make one
# program, <label>_<sub-folder>_tests (<label>_tests at the folder's root),
# compiled in batches (UNITY_BUILD): most of a test file's compile is the
# headers it shares with its neighbours, and each program is one link the
# fewer. A file stays a program of its own, <label>_<file>, when it is a
# real-window test, or named in ALONE: one that takes definitions or links of
# its own, or whose run is long enough to hold the suite up inside a merged
# program. A batch shares one scope: file-local names must not clash across
# the files of a folder (a clash of overloads could change a call silently);
# a file that cannot share it is named in UNIT_ALONE (its path under the
# folder), compiled by itself and linked into its folder's program.
# KEEP_FLAGS: the tests' own code has hot loops (a reference model's), so
# it keeps the build's flags instead of the quick ones.
function(zelkor_tests label dir)
  cmake_parse_arguments(T "KEEP_FLAGS" "" "LINKS;ALONE;UNIT_ALONE" ${ARGN})
  set(root ${PROJECT_SOURCE_DIR}/tests/${dir})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/*_test.cpp)
  set(stems)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    if(stem IN_LIST stems)
      message(FATAL_ERROR "two ${label} tests are named ${stem}: rename one (${t})")
    endif()
    list(APPEND stems ${stem})
  endforeach()
  foreach(a IN LISTS T_ALONE)
    if(NOT a IN_LIST stems)
      message(FATAL_ERROR "${label}: ALONE names ${a}, which is not a test there")
    endif()
  endforeach()
  file(GLOB helpers CONFIGURE_DEPENDS ${root}/support/*.cpp)
  # The folder's helpers are compiled once, not once per test.
  set(support test_support_${label})
  if(helpers)
    add_library(${support} STATIC ${helpers})
    target_link_libraries(${support} PUBLIC ${T_LINKS} test_support GTest::gtest GTest::gmock)
  else()
    add_library(${support} INTERFACE)
    target_link_libraries(${support} INTERFACE ${T_LINKS} test_support GTest::gtest GTest::gmock)
  endif()
  # The test framework's headers are parsed once per layer, not once per test:
  # a target of its own builds the precompiled header the tests reuse. Not
  # one of the tests: a definition given to that test alone afterwards (the
  # path of a probe) would make the header unusable for all the others.
  set(pch_host test_pch_${label})
  add_library(${pch_host} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch_host.cpp)
  target_link_libraries(${pch_host} PRIVATE ${support} test_main)
  if(NOT T_KEEP_FLAGS)
    target_compile_options(${pch_host} PRIVATE ${ZELKOR_TEST_CODE_FLAGS})
  endif()
  target_precompile_headers(${pch_host} PRIVATE <gtest/gtest.h>)
  # Sort the files into programs: real-window and ALONE ones by themselves,
  # the others by sub-folder.
  set(programs)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    file(READ ${t} source)
    if(source MATCHES "#include \"support/XWindow.h\"" OR stem IN_LIST T_ALONE)
      set(exe ${label}_${stem})
    else()
      file(RELATIVE_PATH rel ${root} ${t})
      get_filename_component(sub ${rel} DIRECTORY)
      string(REPLACE "/" "_" sub "${sub}")
      if(sub)
        set(exe ${label}_${sub}_tests)
      else()
        set(exe ${label}_tests)
      endif()
    endif()
    if(NOT exe IN_LIST programs)
      list(APPEND programs ${exe})
      set(files_${exe})
    endif()
    list(APPEND files_${exe} ${t})
    set(window_${exe})
    if(source MATCHES "#include \"support/XWindow.h\"")
      set(window_${exe} ON)
      # Its cases, each with a budget of its own.
      string(REGEX MATCHALL "(^|\n)TEST(_F)?\\(" cases "${source}")
      list(LENGTH cases cases_${exe})
    endif()
  endforeach()
  # Where a folder's programs need something built first (cmake/Data.cmake).
  set_property(GLOBAL APPEND PROPERTY zelkor_test_programs_${label} ${programs})
  foreach(exe IN LISTS programs)
    add_executable(${exe} ${files_${exe}})
    target_link_libraries(${exe} PRIVATE ${support} test_main)
    if(NOT T_KEEP_FLAGS)
      target_compile_options(${exe} PRIVATE ${ZELKOR_TEST_CODE_FLAGS})
    endif()
    target_precompile_headers(${exe} REUSE_FROM ${pch_host})
    list(LENGTH files_${exe} n)
    if(ZELKOR_UNITY AND n GREATER 1)
      # Batches of even size, none above ZELKOR_TEST_UNITY_BATCH files.
      math(EXPR batches "(${n} + ${ZELKOR_TEST_UNITY_BATCH} - 1) / ${ZELKOR_TEST_UNITY_BATCH}")
      math(EXPR size "(${n} + ${batches} - 1) / ${batches}")
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
      # As for the layers: types of one file that use another's file-local
      # ones are no fault here.
      target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    foreach(f IN LISTS T_UNIT_ALONE)
      if(NOT EXISTS ${root}/${f})
        message(FATAL_ERROR "${label}: UNIT_ALONE names ${f}, which is not there")
      endif()
      if(${root}/${f} IN_LIST files_${exe})
        set_source_files_properties(${root}/${f} TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    set(work ${CMAKE_BINARY_DIR}/testwork/${exe})
    file(MAKE_DIRECTORY ${work})
    # A real-window test (one on the fixture of support/XWindow.h) runs
    # while no other does, in every tree: games side by side starve each
    # other. Each of its cases has a budget of ZELKOR_WINDOW_TEST_TIMEOUT
    # seconds (ZELKOR_CASE_UNITS_<program> times as many where one case
    # costs more), its waits giving up just before it (testkit/Await.h); a
    # program run whole has their sum, at most four: one stuck outside its
    # waits holds the run no longer, and none has more long cases.
    set(window)
    set(labels ${label})
    set(env "ZELKOR_TEST_WORK=${work}")
    if(window_${exe})
      set(units 1)
      if(ZELKOR_CASE_UNITS_${exe})
        set(units ${ZELKOR_CASE_UNITS_${exe}})
      endif()
      math(EXPR case_budget "${ZELKOR_WINDOW_TEST_TIMEOUT} * ${units}")
      set(budget ${case_budget})
      if(ZELKOR_TEST_PROGRAMS AND cases_${exe} GREATER 1)
        set(n ${cases_${exe}})
        if(n GREATER 4)
          set(n 4)
        endif()
        math(EXPR budget "${case_budget} * ${n}")
      endif()
      list(APPEND env "ZELKOR_CASE_TIMEOUT=${case_budget}" "ZELKOR_TEST_TIMEOUT=${budget}")
      set(window RESOURCE_LOCK real_window TIMEOUT ${budget})
      # scripts/test.sh runs them on a chain of their own (label window),
      # which can start before the rest of the tree is built.
      list(APPEND labels window)
      add_dependencies(window_tests ${exe})
    endif()
    if(ZELKOR_TEST_PROGRAMS)
      add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${work})
      set_tests_properties(${exe} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" ${window})
    else()
      gtest_discover_tests(${exe}
        WORKING_DIRECTORY ${work}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60)
      # Given to the discovery, a property of two or more values (the
      # labels, the environment) comes out as that many words, and those
      # after the first are lost or taken for other properties: each case
      # gets them from a file read after the discovery's, whole.
      set(properties LABELS "[==[${labels}]==]" ENVIRONMENT "[==[${env}]==]" ${window})
      list(JOIN properties " " properties)
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake
           "foreach(t IN LISTS ${exe}_TESTS)\n"
           "  set_tests_properties(\"\${t}\" PROPERTIES ${properties})\n"
           "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
    endif()
  endforeach()
endfunction()
