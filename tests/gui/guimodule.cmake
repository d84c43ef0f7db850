# The window module loaded as the program loads it, under a 12-hour locale.
lw_add_gtest(tst_guimodule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_guimodule.cpp LIBS lw_common ${CMAKE_DL_LIBS})
target_compile_definitions(tst_guimodule PRIVATE LINKWATCH_GUI_MODULE="$<TARGET_FILE:linkwatch_gui>")
add_dependencies(tst_guimodule linkwatch_gui)
set_tests_properties(tst_guimodule PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8;LINKWATCH_TEST_DATA=${LINKWATCH_TEST_DATA}")
