lw_add_qtest(tst_helpernote SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helpernote.cpp LIBS lw_gui)
