# libFuzzer targets. They need Debian's clang and the sanitizer build: the
# whole build is then instrumented for coverage (fuzzer-no-link), so the
# fuzz targets link the same libraries the tests do, and only the targets
# themselves link libFuzzer's driver (fuzz/CMakeLists.txt).
if(NOT VELLOWAY_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VELLOWAY_SANITIZE)
  message(FATAL_ERROR "VELLOWAY_FUZZ needs clang and VELLOWAY_SANITIZE (the asan preset)")
endif()
if(NOT VELLOWAY_PLATFORM STREQUAL "linux")
  message(FATAL_ERROR "VELLOWAY_FUZZ builds the Linux sides only")
endif()
target_compile_options(velloway_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
target_link_options(velloway_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
