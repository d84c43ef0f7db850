lw_add_gtest(tst_geo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_geo.cpp LIBS lw_diag Qt6::Network)
