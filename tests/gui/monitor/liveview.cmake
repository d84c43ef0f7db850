lw_add_qtest(tst_liveview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_liveview.cpp LIBS lw_gui)
