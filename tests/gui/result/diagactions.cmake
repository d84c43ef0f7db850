lw_add_qtest(tst_diagactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_diagactions.cpp LIBS lw_gui)
