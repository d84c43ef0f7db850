lw_add_gtest(tst_safewrite SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_safewrite.cpp LIBS lw_common)
