lw_add_gtest(tst_dns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dns.cpp LIBS lw_diag)
target_compile_definitions(tst_dns PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_dns linkwatch)
