lw_add_gtest(tst_historycli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_historycli.cpp LIBS lw_history)
target_compile_definitions(tst_historycli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_historycli linkwatch)
