lw_add_qtest(tst_desktopseam SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopseam.cpp LIBS lw_gui)
