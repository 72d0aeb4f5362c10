# email_add_fuzzer(<name> SOURCES <files...> INCLUDE <dir> SEEDS <dir> [FLAGS <compiler/linker args...>])
# A libFuzzer target <name>er over the given sources. The main build may use g++, so clang++ builds
# this one binary itself; CTest runs it briefly as the test <name>. Without clang's libFuzzer the
# test only says that fuzzing was skipped.
# By hand: build/<dir>/<name>er -max_total_time=600 build/<dir>/fuzz-corpus <seeds>
function(email_add_fuzzer name)
    cmake_parse_arguments(ARG "" "INCLUDE;SEEDS" "SOURCES;FLAGS" ${ARGN})
    find_program(EMAIL_CLANGXX NAMES clang++ clang++-14)
    if(EMAIL_CLANGXX AND NOT DEFINED EMAIL_LIBFUZZER_WORKS)
        set(probe ${PROJECT_BINARY_DIR}/fuzz_probe.cpp)
        file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\n"
            "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
        execute_process(COMMAND ${EMAIL_CLANGXX} -fsanitize=fuzzer,address ${probe} -o ${PROJECT_BINARY_DIR}/fuzz_probe
                        RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
        if(probe_result EQUAL 0)
            set(EMAIL_LIBFUZZER_WORKS TRUE CACHE INTERNAL "clang++ builds libFuzzer targets")
        else()
            set(EMAIL_LIBFUZZER_WORKS FALSE CACHE INTERNAL "clang++ builds libFuzzer targets")
        endif()
    endif()
    if(NOT EMAIL_CLANGXX OR NOT EMAIL_LIBFUZZER_WORKS)
        message(STATUS "clang++ with libFuzzer not found: ${name} is skipped")
        add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "clang++ with libFuzzer not found; fuzzing skipped")
        return()
    endif()
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/${name}er)
    set(qt_includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    add_custom_command(OUTPUT ${binary}
        COMMAND ${EMAIL_CLANGXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined
                -DQT_NO_CAST_FROM_ASCII -I${ARG_INCLUDE} "-I$<JOIN:${qt_includes},;-I>"
                ${ARG_SOURCES} $<TARGET_LINKER_FILE:Qt6::Core> ${ARG_FLAGS} -o ${binary}
        DEPENDS ${ARG_SOURCES}
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Building ${name}er with clang++")
    add_custom_target(${name} ALL DEPENDS ${binary})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
    add_test(NAME ${name}
             COMMAND ${binary} -max_total_time=5 -rss_limit_mb=1024 -timeout=10
                     ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus ${ARG_SEEDS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LC_ALL=C.UTF-8")
endfunction()
