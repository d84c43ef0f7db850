lw_add_gtest(tst_trafficcli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trafficcli.cpp LIBS lw_conntable)
target_compile_definitions(tst_trafficcli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_trafficcli linkwatch)
