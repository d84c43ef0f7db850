lw_add_gtest(tst_disconnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_disconnect.cpp LIBS lw_conntable)
