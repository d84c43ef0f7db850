# The packages installed by apt as a user installs them, in a throw-away copy of this machine's root: linkwatch-core
# alone and then the window's package, each working; and linkwatch-core on a machine without Qt, pulling none in.
lw_add_script_test(dist_apt_install ${CMAKE_CURRENT_LIST_DIR}/apt.sh install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
lw_add_script_test(dist_core_without_qt ${CMAKE_CURRENT_LIST_DIR}/apt.sh without-qt ${CMAKE_BINARY_DIR}
    ${PROJECT_VERSION})
