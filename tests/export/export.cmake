find_package(ZLIB REQUIRED)
lw_add_gtest(tst_export_writers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_export_writers.cpp LIBS lw_export_xlsx ZLIB::ZLIB)
lw_add_gtest(tst_export_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_export_core.cpp LIBS lw_export_xlsx ZLIB::ZLIB)
target_include_directories(tst_export_core PRIVATE ${CMAKE_SOURCE_DIR}/cli)
target_compile_definitions(tst_export_core PRIVATE LINKWATCH_WRITERS_MODULE="$<TARGET_FILE:linkwatch_writers>")
add_dependencies(tst_export_core linkwatch_writers)
# Plain GoogleTest without the Qt-aware main: the program's side of the writers links no Qt.
add_executable(tst_writers_noqt ${CMAKE_CURRENT_LIST_DIR}/tst_writers_noqt.cpp)
target_link_libraries(tst_writers_noqt PRIVATE lw_core GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(tst_writers_noqt PRIVATE LINKWATCH_TEST_DATA="${LINKWATCH_TEST_DATA}"
    LINKWATCH_WRITERS_MODULE="$<TARGET_FILE:linkwatch_writers>")
add_dependencies(tst_writers_noqt linkwatch_writers)
add_test(NAME tst_writers_noqt COMMAND tst_writers_noqt)
set_tests_properties(tst_writers_noqt PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8" TIMEOUT 300)
