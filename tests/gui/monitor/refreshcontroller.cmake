lw_add_qtest(tst_refreshcontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_refreshcontroller.cpp LIBS lw_gui)
