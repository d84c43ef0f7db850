lw_add_qtest(tst_trafficwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trafficwindow.cpp LIBS lw_gui)
