lw_add_gtest(tst_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cli.cpp LIBS lw_conntable lw_cli lw_export_xlsx)
# The snapshot's html and workbook writers in the test itself, as the window module links them.
target_link_options(tst_cli PRIVATE LINKER:--undefined=linkwatch_write_table)
target_compile_definitions(tst_cli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>")
add_dependencies(tst_cli linkwatch)
add_library(tst_planted_module MODULE ${CMAKE_CURRENT_LIST_DIR}/PlantedModule.cpp)
set_target_properties(tst_planted_module PROPERTIES PREFIX "" OUTPUT_NAME "planted")
target_compile_definitions(tst_cli PRIVATE PLANTED_MODULE="$<TARGET_FILE:tst_planted_module>")
add_dependencies(tst_cli tst_planted_module)
# Beside the test program, where LoadSiblingSymbol looks; linked like the real modules.
add_library(tst_unbound_module MODULE ${CMAKE_CURRENT_LIST_DIR}/UnboundModule.cpp)
set_target_properties(tst_unbound_module PROPERTIES PREFIX "" OUTPUT_NAME "tst-unbound-module"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
lw_bind_at_load(tst_unbound_module)
add_dependencies(tst_cli tst_unbound_module)
# The program's output, errors and exit status for argument lines whose answers must not change (a transcript).
add_test(NAME cli_golden COMMAND ${CMAKE_CURRENT_LIST_DIR}/golden/run.sh $<TARGET_FILE:linkwatch>)
lw_add_gtest(tst_optionparser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_optionparser.cpp LIBS lw_cli_snapshot)
