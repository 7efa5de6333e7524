# One place for the warning flags and the shape of every target.

set(RAVIK_WARNINGS -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wpedantic -Wconversion -Wsign-conversion
    -Wnull-dereference -Wimplicit-fallthrough
    # Designated initializers that leave members at their defaults are the idiom here.
    -Wno-missing-field-initializers)

# ravik_library(<name> SOURCES ... DEPS ...): a static library for one internal folder,
# exposed as ravik::<name> with the repository root on its include path.
function(ravik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(ravik_${name} STATIC ${ARG_SOURCES})
  add_library(ravik::${name} ALIAS ravik_${name})
  target_include_directories(ravik_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(ravik_${name} PRIVATE ${RAVIK_WARNINGS})
  target_link_libraries(ravik_${name} PUBLIC ${ARG_DEPS})
  if(RAVIK_DEV_OVERRIDES)
    target_compile_definitions(ravik_${name} PUBLIC RAVIK_DEV_OVERRIDES=1)
  endif()
endfunction()

# ravik_program(<name> SOURCES ... DEPS ...): an executable built into bin/.
function(ravik_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RAVIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# ravik_test(<name> LABEL unit|integration|e2e [TIMEOUT s] [RESOURCE_LOCK name] SOURCES ...
# DEPS ...): a GoogleTest binary registered with CTest under its label; tests sharing a
# resource lock never run at the same time.
function(ravik_test name)
  if(NOT RAVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RAVIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  include(GoogleTest)
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock}
                       DISCOVERY_TIMEOUT 60)
endfunction()
