# The Debian packages made from this build tree (no second build), unpacked into a temporary root and run there;
# they must hold every engine library and module of the build.
get_property(lw_engine_libraries GLOBAL PROPERTY LW_ENGINE_LIBRARIES)
set(lw_private_files "")
foreach(target ${lw_engine_libraries} ${LW_MODULES})
    list(APPEND lw_private_files $<TARGET_FILE_NAME:${target}>)
endforeach()
lw_add_script_test(dist_package ${CMAKE_CURRENT_LIST_DIR}/package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
    ${lw_private_files})
lw_add_script_test(dist_maintainer_scripts ${CMAKE_CURRENT_LIST_DIR}/maintscripts.sh
    ${CMAKE_SOURCE_DIR}/dist/debian/core)
# The package installed, reconfigured and removed by the real dpkg, in a throw-away copy of this machine's root.
lw_add_script_test(dist_install ${CMAKE_CURRENT_LIST_DIR}/install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
# Many installs and two upgrades with apt: slow on a busy machine.
set_tests_properties(dist_install PROPERTIES TIMEOUT 600)
