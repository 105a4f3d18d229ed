# ICU on macOS: the static libraries that scripts/build-icu-macos.sh builds
# from the pinned release, since a shared ICU from outside the system cannot
# ship in the bundle. Nothing is searched for and no shared ICU can slip in:
# everything is taken from the one prefix the script filled.
# Provides what cmake/linux/Icu.cmake provides: velloway_icu (headers and
# code, no data), VELLOWAY_ICU_FULL_DATA and VELLOWAY_ICU_ASSEMBLY, and the
# icupkg and genccode of that same build, for cmake/IcuData.cmake.
set(VELLOWAY_ICU_MACOS_PREFIX "${PROJECT_SOURCE_DIR}/.cache/icu-72.1-macos-arm64" CACHE PATH
    "Prefix of the static ICU built by scripts/build-icu-macos.sh")
set(icu_prefix "${VELLOWAY_ICU_MACOS_PREFIX}")

foreach(needed lib/libicuuc.a lib/libicui18n.a include/unicode/uchar.h
               share/icu/72.1/icudt72l.dat sbin/icupkg sbin/genccode)
  if(NOT EXISTS "${icu_prefix}/${needed}")
    message(FATAL_ERROR
      "The static ICU for macOS is missing (no ${icu_prefix}/${needed}).\n"
      "Build it once with:\n"
      "  scripts/build-icu-macos.sh\n"
      "or point VELLOWAY_ICU_MACOS_PREFIX at the prefix that script filled.")
  endif()
endforeach()

add_library(velloway_icu INTERFACE)
target_include_directories(velloway_icu SYSTEM INTERFACE "${icu_prefix}/include")
target_link_libraries(velloway_icu INTERFACE
  "${icu_prefix}/lib/libicui18n.a" "${icu_prefix}/lib/libicuuc.a")

# The full data exactly as the release ships it, and the host tools built
# with it, so the reduced package is made from the very ICU that is linked.
set(VELLOWAY_ICU_FULL_DATA "${icu_prefix}/share/icu/72.1/icudt72l.dat")
set(VELLOWAY_ICUPKG "${icu_prefix}/sbin/icupkg")
set(VELLOWAY_GENCCODE "${icu_prefix}/sbin/genccode")
set(VELLOWAY_ICU_ASSEMBLY gcc-darwin)  # Mach-O
