lw_add_qtest(tst_processactions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_processactions.cpp LIBS lw_app)
