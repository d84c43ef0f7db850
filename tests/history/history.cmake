find_package(SQLite3 REQUIRED)
lw_add_gtest(tst_historystore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_historystore.cpp LIBS lw_history SQLite::SQLite3)
