lw_add_gtest(tst_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cli.cpp LIBS lw_conntable lw_cli)
target_compile_definitions(tst_cli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_cli linkwatch)
