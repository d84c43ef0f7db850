# The desktop entry, the AppStream metadata and the manual page as the distribution's own tools see them.
set(lw_dist ${CMAKE_SOURCE_DIR}/dist)
lw_add_script_test(dist_desktop_entry ${CMAKE_CURRENT_LIST_DIR}/validate.sh desktop ${lw_dist}/linkwatch.desktop)
lw_add_script_test(dist_metainfo ${CMAKE_CURRENT_LIST_DIR}/validate.sh metainfo
    ${lw_dist}/io.github.linkwatch.Linkwatch.metainfo.xml)
lw_add_script_test(dist_manpage ${CMAKE_CURRENT_LIST_DIR}/validate.sh manpage ${lw_dist}/linkwatch.1)
lw_add_script_test(dist_polkit_action ${CMAKE_CURRENT_LIST_DIR}/validate.sh polkit
    ${lw_dist}/io.github.linkwatch.helper.policy)
