lw_add_qtest(tst_whoisclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_whoisclient.cpp LIBS lw_whois Qt6::Network)
