# ICU for the Apple build: the static libraries that scripts/build-icu-macos.sh
# builds from the pinned release, so that the tools load no library from
# outside the system. Nothing is searched for and no shared ICU can slip in:
# the libraries are taken from the one prefix the script filled.
set(VELLOWAY_ICU_MACOS_PREFIX "${PROJECT_SOURCE_DIR}/.cache/icu-72.1-macos-arm64" CACHE PATH
    "Prefix of the static ICU built by scripts/build-icu-macos.sh")
set(icu_prefix "${VELLOWAY_ICU_MACOS_PREFIX}")

foreach(needed lib/libicuuc.a lib/libicui18n.a lib/libicudata.a include/unicode/uchar.h
               share/icu/72.1/icudt72l.dat sbin/icupkg sbin/genccode)
  if(NOT EXISTS "${icu_prefix}/${needed}")
    message(FATAL_ERROR
      "The static ICU for macOS is missing (no ${icu_prefix}/${needed}).\n"
      "Build it once with:\n"
      "  scripts/build-icu-macos.sh\n"
      "or point VELLOWAY_ICU_MACOS_PREFIX at the prefix that script filled.")
  endif()
endforeach()

# What a reduced ICU data library is made from: the full data file exactly
# as the release ships it, and the host tools built with it.
set(VELLOWAY_ICU_FULL_DATA "${icu_prefix}/share/icu/72.1/icudt72l.dat")
set(VELLOWAY_ICUPKG "${icu_prefix}/sbin/icupkg")
set(VELLOWAY_GENCCODE "${icu_prefix}/sbin/genccode")

# ---- Hook: the ICU data the Apple build links -------------------------------
# One static library (a target or a file) that defines ICU's common data
# symbol icudt72_dat. Until the reduced data library is wired in here, it is
# the full data that the script built (about 30 MB in each executable).
set(VELLOWAY_ICU_DATA_LIBRARY "${icu_prefix}/lib/libicudata.a")
# ------------------------------------------------------------------------------

add_library(velloway_icu INTERFACE)
target_include_directories(velloway_icu SYSTEM INTERFACE "${icu_prefix}/include")
target_link_libraries(velloway_icu INTERFACE
  "${icu_prefix}/lib/libicui18n.a" "${icu_prefix}/lib/libicuuc.a" ${VELLOWAY_ICU_DATA_LIBRARY})
message(STATUS "ICU: static 72.1 from ${icu_prefix}, data ${VELLOWAY_ICU_DATA_LIBRARY}")
