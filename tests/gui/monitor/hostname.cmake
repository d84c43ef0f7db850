lw_add_qtest(tst_hostname SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostname.cpp LIBS lw_gui lw_namecache)
