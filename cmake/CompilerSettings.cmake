# Language level, warnings and sanitizers, carried by INTERFACE targets that
# every first-party target links.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The warning flags, named so that the off-macOS check of the macOS sources
# (tests/macos_typecheck) uses the very same ones.
set(VELLOWAY_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
set(VELLOWAY_CXX_WARNING_FLAGS -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast)

add_library(velloway_warnings INTERFACE)
target_compile_options(velloway_warnings INTERFACE
  ${VELLOWAY_WARNING_FLAGS}
  "$<$<COMPILE_LANGUAGE:CXX,OBJCXX>:${VELLOWAY_CXX_WARNING_FLAGS}>")
if(VELLOWAY_WARNINGS_AS_ERRORS)
  target_compile_options(velloway_warnings INTERFACE -Werror)
endif()

add_library(velloway_sanitizers INTERFACE)
if(VELLOWAY_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  target_compile_options(velloway_sanitizers INTERFACE ${sanitizer_flags})
  target_link_options(velloway_sanitizers INTERFACE ${sanitizer_flags})
endif()

add_library(velloway_options INTERFACE)
target_link_libraries(velloway_options INTERFACE velloway_warnings velloway_sanitizers)
# A profile needs names, lines and call stacks (perf walks frame pointers).
if(VELLOWAY_KEEP_SYMBOLS)
  target_compile_options(velloway_options INTERFACE -g -fno-omit-frame-pointer)
endif()

# Executables started once per request, so start-up is much of their cost.
# Where libc can be linked in, everything goes in: a static PIE, so address
# randomisation stays and no dynamic loader runs at all (bench/). What static
# glibc would load at run time is answered inside (static_runtime/). Every
# pointer then needs a relocation at start-up: packed (DT_RELR), they take a
# few kilobytes instead of 150. Unused sections and the symbol table go too,
# which keeps the executables within their size budget (README); the
# sanitizer build keeps its symbols for its reports.
function(velloway_static_runtime target)
  if(VELLOWAY_STATIC_RUNTIME AND VELLOWAY_STATIC_LIBC)
    target_link_options(${target} PRIVATE
      -static-pie -Wl,--wrap=dlopen -Wl,--wrap=getpwuid_r
      -Wl,-z,pack-relative-relocs -Wl,--gc-sections)
    if(NOT VELLOWAY_KEEP_SYMBOLS)
      target_link_options(${target} PRIVATE -s)
    endif()
    target_link_libraries(${target} PRIVATE velloway_static_libc_stubs)
  endif()
endfunction()
