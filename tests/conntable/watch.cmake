lw_add_gtest(tst_connwatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_connwatch.cpp LIBS lw_conntable)
