# One small executable per test, registered with CTest, run offscreen with a UTF-8 locale.
include(GoogleTest)
find_package(GTest REQUIRED)

set(LINKWATCH_TEST_DATA "${CMAKE_SOURCE_DIR}/tests/data")

function(_lw_test_env name)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;LINKWATCH_TEST_DATA=${LINKWATCH_TEST_DATA}"
        TIMEOUT 300)
endfunction()

# lw_add_gtest(name SOURCES a.cpp ... LIBS lib ...): a GoogleTest executable with a Qt-aware main.
function(lw_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/gtest_qt_main.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Qt6::Core)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE LINKWATCH_TEST_DATA="${LINKWATCH_TEST_DATA}")
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/gtest_qt_printers.h)
    add_test(NAME ${name} COMMAND ${name})
    _lw_test_env(${name})
endfunction()

# lw_add_qtest(name SOURCES a.cpp ... LIBS lib ...): a QtTest executable (widgets allowed).
function(lw_add_qtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE LINKWATCH_TEST_DATA="${LINKWATCH_TEST_DATA}")
    add_test(NAME ${name} COMMAND ${name})
    _lw_test_env(${name})
endfunction()
