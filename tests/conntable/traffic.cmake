lw_add_gtest(tst_traffic SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_traffic.cpp LIBS lw_conntable)
