# velloran_module(NAME [DEPS targets...] [TEST_DEPS targets...] [QT])
#
# One library per module from Packages/NAME/Sources/NAME/*.cpp, and one GoogleTest program
# NAMETests from Packages/NAME/Tests/*.cpp, registered with CTest. Sources are globbed so a
# new file needs no edit here.
function(velloran_module name)
    cmake_parse_arguments(ARG "QT" "" "DEPS;TEST_DEPS" ${ARGN})
    set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/Sources/${name}/*.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${dir}/Sources/${name}/*.h")
    if(sources)
        add_library(${name} STATIC ${sources} ${headers})
        target_include_directories(${name} PUBLIC "${dir}/Sources")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        if(ARG_QT)
            set_target_properties(${name} PROPERTIES AUTOMOC ON)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${dir}/Sources")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()

    file(GLOB tests CONFIGURE_DEPENDS "${dir}/Tests/*.cpp")
    if(tests)
        add_executable(${name}Tests ${tests})
        target_link_libraries(${name}Tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
        target_include_directories(${name}Tests PRIVATE "${dir}/Tests")
        if(ARG_QT)
            set_target_properties(${name}Tests PROPERTIES AUTOMOC ON)
        endif()
        velloran_discover_tests(${name}Tests)
    endif()
endfunction()

# velloran_discover_tests(TARGET)
#
# Registers each test of a GoogleTest program with CTest, listed when CTest runs. Listing starts
# the program, which on a busy machine under the sanitizers can take far longer than CMake's
# five seconds: the limit only ends a listing that would hang.
function(velloran_discover_tests target)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 600
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
