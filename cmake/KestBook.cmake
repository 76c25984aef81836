# kb_library(NAME <target> DEPS <libs...> [EXCLUDE <files...>])
# A static library made of every source, header and form in the calling folder
# and its feature folders.
function(kb_library)
    cmake_parse_arguments(KB "" "NAME" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.c
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
    foreach(_ex IN LISTS KB_EXCLUDE)
        list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
    endforeach()
    add_library(${KB_NAME} STATIC ${_src})
    target_include_directories(${KB_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${KB_NAME} PUBLIC ${KB_DEPS})
    # A form is found beside the source that includes it or in any feature folder.
    file(GLOB _folders LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    set(_ui_paths ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(_f IN LISTS _folders)
        if(IS_DIRECTORY ${_f})
            list(APPEND _ui_paths ${_f})
        endif()
    endforeach()
    set_target_properties(${KB_NAME} PROPERTIES AUTOUIC_SEARCH_PATHS "${_ui_paths}")
endfunction()

# kb_link_resources(<target>): links the compiled resource files (translations,
# images, fallback news page) straight into an executable, so that their
# registration is never dropped by the linker.
function(kb_link_resources target)
    if(TARGET kb_resources)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:kb_resources>)
        target_link_libraries(${target} PRIVATE Qt5::Core)
    endif()
endfunction()

if(KB_SANITIZE)
    find_library(KB_JPEG_RUNTIME NAMES libjpeg.so.62 jpeg)
endif()

# kb_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [NOGUI])
# One Qt Test executable registered with CTest, run offscreen. NOGUI marks the
# suites that open no window (label nogui, built alone by kb_nogui_tests); the
# others are labelled gui. The test command runs both under the sanitizers
# (KB_SANITIZE, with leak detection and tests/sanitizers/lsan.supp).
function(kb_add_test)
    cmake_parse_arguments(KB "NOGUI" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${KB_NAME} ${KB_SOURCES})
    target_link_libraries(${KB_NAME} PRIVATE ${KB_LIBS} kb_testsupport Qt5::Test)
    if(KB_SANITIZE AND KB_JPEG_RUNTIME)
        # The leak check at exit can crash reading the dynamic TLS of a
        # library loaded after the start (this runtime with glibc 2.36):
        # libjpeg, loaded by Qt's JPEG image plugin, is linked into every
        # suite, so that its TLS is static.
        target_link_libraries(${KB_NAME} PRIVATE "-Wl,--push-state,--no-as-needed" ${KB_JPEG_RUNTIME}
                                                 "-Wl,--pop-state")
    endif()
    kb_link_resources(${KB_NAME})
    add_test(NAME ${KB_NAME} COMMAND ${KB_NAME})
    # Qt Test's own limit for one test function (all its rows), 300 s by
    # default, is for a hang too; a table of window cases on a busy machine
    # under the sanitizers takes longer.
    set(_env "QT_QPA_PLATFORM=offscreen;KB_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;QTEST_FUNCTION_TIMEOUT=900000")
    if(KB_SANITIZE)
        # Leaks are errors; only those inside Qt and the system libraries are
        # suppressed (the file says why for each).
        list(APPEND _env "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1"
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0")
    endif()
    # The limit is for a hang: a suite on a busy machine takes a few times
    # its quiet figure (the longest, some 250 s quiet under the sanitizers).
    set_tests_properties(${KB_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 1500)
    foreach(_cost IN LISTS KB_TEST_COSTS)
        if(_cost MATCHES "^${KB_NAME}=([0-9]+)$")
            set_tests_properties(${KB_NAME} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(KB_NOGUI)
        set_tests_properties(${KB_NAME} PROPERTIES LABELS nogui)
        if(NOT TARGET kb_nogui_tests)
            add_custom_target(kb_nogui_tests)
        endif()
        add_dependencies(kb_nogui_tests ${KB_NAME})
    else()
        set_tests_properties(${KB_NAME} PROPERTIES LABELS gui)
    endif()
endfunction()
