# Tab completion of options and values, and every option of the program's --help known to the completion
# and the manual page.
lw_add_script_test(dist_completion ${CMAKE_CURRENT_LIST_DIR}/completion.sh ${CMAKE_SOURCE_DIR}/dist/linkwatch.bash-completion
    ${CMAKE_SOURCE_DIR}/dist/linkwatch.1 $<TARGET_FILE:linkwatch>)
