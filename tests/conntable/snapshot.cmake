lw_add_gtest(tst_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_snapshot.cpp LIBS lw_conntable)
lw_add_gtest(tst_snapshot_kernel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_snapshot_kernel.cpp LIBS lw_conntable)
lw_add_gtest(tst_portnames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_portnames.cpp LIBS lw_conntable)
