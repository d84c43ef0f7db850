lw_add_gtest(tst_diagcli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_diagcli.cpp LIBS Qt6::Network)
target_compile_definitions(tst_diagcli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_diagcli linkwatch)
