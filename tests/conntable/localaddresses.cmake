lw_add_gtest(tst_localaddresses SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localaddresses.cpp LIBS lw_conntable)
