lw_add_gtest(tst_filestamp SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filestamp.cpp LIBS lw_common)
