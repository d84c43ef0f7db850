lw_add_gtest(tst_trafficcli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trafficcli.cpp LIBS lw_conntable)
# The generator of the change-stream benchmark, which the test drives for a few seconds.
if(NOT TARGET lw_churn)
    add_executable(lw_churn ${CMAKE_SOURCE_DIR}/bench/watch/churn.cpp)
    # The loopback address helpers the tests use.
    target_include_directories(lw_churn PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
target_compile_definitions(tst_trafficcli PRIVATE LINKWATCH_EXE="$<TARGET_FILE:linkwatch>"
                                                  CHURN_EXE="$<TARGET_FILE:lw_churn>")
add_dependencies(tst_trafficcli linkwatch lw_churn)
lw_add_gtest(tst_watchstream SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_watchstream.cpp LIBS lw_cli_snapshot)
lw_add_gtest(tst_recordcli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordcli.cpp LIBS lw_cli_snapshot)
