lw_add_gtest(tst_processes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_processes.cpp LIBS lw_common)
