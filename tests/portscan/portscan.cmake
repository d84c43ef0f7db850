lw_add_gtest(tst_portscan SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_portscan.cpp LIBS lw_portscan lw_conntable)
lw_add_gtest(tst_scanhistory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanhistory.cpp LIBS lw_portscan)
