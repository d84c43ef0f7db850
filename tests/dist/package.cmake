# The Debian package made from this build tree (no second build), unpacked into a temporary root and run there.
lw_add_script_test(dist_package ${CMAKE_CURRENT_LIST_DIR}/package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
lw_add_script_test(dist_maintainer_scripts ${CMAKE_CURRENT_LIST_DIR}/maintscripts.sh ${CMAKE_SOURCE_DIR}/dist/debian/core)
# The package installed, reconfigured and removed by the real dpkg, in a throw-away copy of this machine's root.
lw_add_script_test(dist_install ${CMAKE_CURRENT_LIST_DIR}/install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
