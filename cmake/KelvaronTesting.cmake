# kelvaron_add_tests(LIBS lib... [ENVIRONMENT VAR=value...])
# Makes one GoogleTest program of every *_test.cpp in the calling folder,
# named <folder>_<file>, linked with the given libraries, and registers its
# tests with CTest. Tests never see the developer's display or settings.
function(kelvaron_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    # The one maker of ffmpeg fixtures, for ffmpeg_fixtures.h.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      KELVARON_FFMPEG_FIXTURES="${PROJECT_SOURCE_DIR}/tests/ffmpeg-fixtures.bash")
    # The environment goes in through env(1) as the launcher: a list given to
    # gtest_discover_tests as the ENVIRONMENT property keeps only its first item.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
      "/usr/bin/env;QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${ARG_ENVIRONMENT}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endforeach()
endfunction()
