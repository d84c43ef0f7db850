# The helper's message format, its request handling with real rights, and its fuzz target.
lw_add_gtest(tst_helper_protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helper_protocol.cpp LIBS lw_helper_core)
lw_add_gtest(tst_helper_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helper_core.cpp LIBS lw_helper_core)

# The fuzz target runs in every build through a small replay driver; with clang's libFuzzer at hand it
# is also built as a real fuzzer and run for a bounded time.
add_executable(tst_helper_fuzz_replay ${CMAKE_CURRENT_LIST_DIR}/fuzz_helper_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
target_link_libraries(tst_helper_fuzz_replay PRIVATE lw_helper_core)
set_target_properties(tst_helper_fuzz_replay PROPERTIES AUTOMOC OFF)
add_test(NAME tst_helper_fuzz_replay COMMAND tst_helper_fuzz_replay ${CMAKE_CURRENT_LIST_DIR}/corpus)

find_program(LW_CLANGXX NAMES clang++ clang++-14)
set(lw_fuzzer_lib "")
if(LW_CLANGXX)
    execute_process(COMMAND ${LW_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
        OUTPUT_VARIABLE lw_fuzzer_lib OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT lw_fuzzer_lib STREQUAL "" AND NOT EXISTS "${lw_fuzzer_lib}")
        execute_process(COMMAND ${LW_CLANGXX} -print-runtime-dir OUTPUT_VARIABLE lw_rt_dir
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(lw_fuzzer_lib "${lw_rt_dir}/libclang_rt.fuzzer-x86_64.a")
    endif()
endif()
if(LW_CLANGXX AND EXISTS "${lw_fuzzer_lib}")
    set(lw_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz-helper-request)
    set(lw_fuzz_includes "")
    foreach(dir ${LW_HELPER_INCLUDES})
        list(APPEND lw_fuzz_includes -I${dir})
    endforeach()
    add_custom_command(OUTPUT ${lw_fuzz_bin}
        COMMAND ${LW_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                ${lw_fuzz_includes} ${CMAKE_CURRENT_LIST_DIR}/fuzz_helper_request.cpp ${LW_HELPER_CORE_FILES}
                -pthread -lseccomp -o ${lw_fuzz_bin}
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_helper_request.cpp ${LW_HELPER_CORE_FILES}
        COMMENT "Building the helper's fuzz target with libFuzzer" VERBATIM)
    add_custom_target(fuzz_helper_request ALL DEPENDS ${lw_fuzz_bin})
    # A copy of the seeds: libFuzzer adds what it finds to the first folder it is given. No names of new
    # functions and no leak check at the end: the symbolizer and the leak checker's tracer would be
    # processes, which the helper's filter does not allow.
    add_test(NAME tst_helper_fuzz
        COMMAND sh -c "rm -rf \"$1\" && cp -r \"$2\" \"$1\" && ASAN_OPTIONS=detect_leaks=0 exec \"$0\" -print_funcs=0 -detect_leaks=0 -max_total_time=20 -runs=2000000 \"$1\""
                ${lw_fuzz_bin} ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus ${CMAKE_CURRENT_LIST_DIR}/corpus)
else()
    message(STATUS "clang++ with libFuzzer not found: the helper's fuzz target runs through its replay driver only")
endif()

# The program's side under another uid, and the rights test that runs it so (as root; skipped otherwise).
add_executable(helper_probe ${CMAKE_CURRENT_LIST_DIR}/helper_probe.cpp)
target_link_libraries(helper_probe PRIVATE lw_conntable lw_common)
lw_add_gtest(tst_helper_rights SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helper_rights.cpp LIBS lw_common)
target_compile_definitions(tst_helper_rights PRIVATE HELPER_BIN="$<TARGET_FILE:linkwatch-helper>"
    PROBE_BIN="$<TARGET_FILE:helper_probe>" PROBE_LIBS="$<TARGET_FILE:lw_conntable>:$<TARGET_FILE:lw_common>"
    TEST_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(tst_helper_rights linkwatch-helper helper_probe)
lw_add_gtest(tst_helper_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_helper_client.cpp LIBS lw_conntable lw_common)
target_compile_definitions(tst_helper_client PRIVATE TEST_DIR="${CMAKE_CURRENT_BINARY_DIR}")
