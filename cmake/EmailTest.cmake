# email_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One executable per tested class, run by CTest under the offscreen platform with a fixed locale.
function(email_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE email_options Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        EMAIL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        EMAIL_TEST_PEERS_DIR="${PROJECT_SOURCE_DIR}/tests/peers")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;TZ=Asia/Tokyo;QT_LOGGING_RULES=qt.qpa.*=false")
endfunction()

# email_add_engine_run(<test name> <test target>): runs a test executable again with its database on a
# PostgreSQL server of its own (EMAIL_TEST_ENGINE=postgres).
function(email_add_engine_run name target)
    get_test_property(${target} TIMEOUT timeout)
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${timeout}
        LABELS "server"
        ENVIRONMENT "EMAIL_TEST_ENGINE=postgres;QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;TZ=Asia/Tokyo;QT_LOGGING_RULES=qt.qpa.*=false")
endfunction()
