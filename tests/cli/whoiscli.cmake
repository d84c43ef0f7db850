lw_add_qtest(tst_whoiscli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_whoiscli.cpp LIBS lw_namecache Qt6::Network)
target_compile_definitions(tst_whoiscli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_whoiscli linkwatch)
