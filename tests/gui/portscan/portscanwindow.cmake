lw_add_qtest(tst_portscanwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_portscanwindow.cpp LIBS lw_gui)
