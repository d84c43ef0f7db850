lw_add_gtest(tst_changetracker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_changetracker.cpp LIBS lw_conntable)
lw_add_gtest(tst_sockdestroy_listener SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sockdestroy_listener.cpp LIBS lw_conntable)
