find_package(ZLIB REQUIRED)
lw_add_gtest(tst_export_writers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_export_writers.cpp LIBS lw_export_xlsx ZLIB::ZLIB)
