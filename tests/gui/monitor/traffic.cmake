lw_add_qtest(tst_trafficwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trafficwindow.cpp LIBS lw_gui)
lw_add_qtest(tst_trafficcolumns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trafficcolumns.cpp LIBS lw_gui)
