# Instrumented builds. Both live in build directories of their own (scripts/fuzz.sh,
# scripts/sanitize.sh); the product and its ordinary test build never use them.
#
# ORVIK_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over everything built,
# every finding fatal, so a unit test that trips one fails.
# ORVIK_FUZZ: the libFuzzer targets of tests/fuzz (clang only), which implies the above.
option(ORVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVIK_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

if(ORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVIK_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-19)")
  endif()
  set(ORVIK_SANITIZE ON)
  # Coverage feedback for the fuzzers in every library they reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(ORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
