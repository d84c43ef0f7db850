lw_add_gtest(tst_scancli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scancli.cpp LIBS Qt6::Core)
target_compile_definitions(tst_scancli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_scancli linkwatch)
