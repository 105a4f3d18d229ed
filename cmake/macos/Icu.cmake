# ICU on macOS: built from the pinned release source and linked statically,
# since a shared ICU from outside the system cannot ship in the bundle.
# This side provides what cmake/linux/Icu.cmake provides:
#   velloway_icu            headers and the static libraries, without data
#   VELLOWAY_ICU_FULL_DATA  that build's full data package, icudt72l.dat
#   VELLOWAY_ICU_ASSEMBLY   gcc-darwin (Mach-O)
# and the icupkg and genccode of that build (-DVELLOWAY_ICUPKG=...,
# -DVELLOWAY_GENCCODE=...). cmake/IcuData.cmake then makes the same reduced
# package as on Linux.
message(FATAL_ERROR "ICU built from source for macOS is not written yet.")
