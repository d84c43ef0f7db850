lw_add_gtest(tst_probes_netns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_probes_netns.cpp LIBS lw_diag)
