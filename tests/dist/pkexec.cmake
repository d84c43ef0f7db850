# The helper started through pkexec as a user outside its group, with the installed package, a system bus and
# polkitd of the test's own, in private namespaces.
lw_add_script_test(dist_pkexec ${CMAKE_CURRENT_LIST_DIR}/pkexec.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
    $<TARGET_FILE:helper_probe>)
