lw_add_gtest(tst_corecommon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_corecommon.cpp LIBS lw_common)
