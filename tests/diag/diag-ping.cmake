lw_add_gtest(tst_transcripts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcripts.cpp LIBS lw_diag)
