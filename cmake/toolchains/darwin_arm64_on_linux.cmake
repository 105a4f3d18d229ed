# Configures the project for macOS on a Linux machine, so that the Apple
# build's list of sources (compile_commands.json) can be checked there
# (tests/macos_typecheck/apple_build). Nothing is built or linked for the
# Mac with it: there is no SDK here. Configure with the apple preset's cache
# variables, which name the architecture and the deployment target.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)

if(NOT CMAKE_OSX_ARCHITECTURES OR NOT CMAKE_OSX_DEPLOYMENT_TARGET)
  message(FATAL_ERROR "Configure with CMAKE_OSX_ARCHITECTURES and CMAKE_OSX_DEPLOYMENT_TARGET "
                      "(the apple preset's settings)")
endif()
set(triple "${CMAKE_OSX_ARCHITECTURES}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET}")

# Debian's clang speaks for Apple's. Without an SDK nothing links, so the
# compilers are taken as working and CMake's own checks only compile.
find_program(velloway_darwin_clang NAMES clang clang-14 REQUIRED)
find_program(velloway_darwin_clangxx NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER "${velloway_darwin_clang}")
set(CMAKE_ASM_COMPILER "${velloway_darwin_clang}")
set(CMAKE_CXX_COMPILER "${velloway_darwin_clangxx}")
set(CMAKE_OBJCXX_COMPILER "${velloway_darwin_clangxx}")
foreach(language C CXX OBJCXX ASM)
  set(CMAKE_${language}_COMPILER_TARGET "${triple}")
endforeach()
foreach(language C CXX OBJCXX)
  set(CMAKE_${language}_COMPILER_WORKS TRUE)
endforeach()
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_HAVE_LIBC_PTHREAD TRUE)  # libSystem has the threads

# The tools a Mac has, stood in for: configuring only names them.
set(CMAKE_INSTALL_NAME_TOOL "${CMAKE_CURRENT_LIST_DIR}/apple_tool_stand_in.sh")
set(VELLOWAY_CODESIGN "${CMAKE_CURRENT_LIST_DIR}/apple_tool_stand_in.sh" CACHE FILEPATH
    "codesign, stood in for")

# The test libraries come from Debian's packages, in the host's multiarch
# folders, where Homebrew's would be on a Mac.
execute_process(COMMAND "${velloway_darwin_clang}" -print-multiarch
                OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
