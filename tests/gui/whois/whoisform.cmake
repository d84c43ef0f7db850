lw_add_qtest(tst_whoisform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_whoisform.cpp LIBS lw_gui lw_whois Qt6::Network)
