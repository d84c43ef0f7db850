find_package(ZLIB REQUIRED)
# The command line may sit in a library of its own beside the window library.
set(LW_EXPORT_TEST_LIBS lw_gui ZLIB::ZLIB)
if(TARGET lw_cli)
    list(APPEND LW_EXPORT_TEST_LIBS lw_cli)
endif()
lw_add_qtest(tst_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_export.cpp LIBS ${LW_EXPORT_TEST_LIBS})
# The snapshot's html and workbook writers in the test itself, as the window module links them.
target_link_options(tst_export PRIVATE LINKER:--undefined=linkwatch_write_table)
