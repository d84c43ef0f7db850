lw_add_qtest(tst_processactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_processactions.cpp LIBS lw_gui)
lw_add_qtest(tst_filemanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filemanager.cpp LIBS lw_gui Qt6::DBus)
