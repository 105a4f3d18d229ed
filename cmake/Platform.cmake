# The one place that picks the platform sides. Each side lives in a folder
# of that name beside the shared code (peerdex/contacts_store/<side>,
# tidewrit/<side>, and their tests), and the logic never tests the platform.
#   macos: the Contacts framework and the unified log, the production target.
#          Its store is Objective-C++, so that language exists on Apple only.
#   linux: a folder of vCard files and the systemd journal. The macOS
#          sources are still type-checked here, against declarations of the
#          Apple APIs they use (tests/macos_typecheck).
# VELLOWAY_ICU_DATA_LISTS names the lists of cmake/icu_data_items/ whose ICU
# data the platform's tools ship: only the Linux store decodes charsets.
if(APPLE)
  set(VELLOWAY_PLATFORM macos)
  set(VELLOWAY_CONTACTS_SIDE "Contacts framework")
  set(VELLOWAY_LOG_SIDE "unified log (os_log)")
  set(VELLOWAY_STATIC_LIBC OFF)  # libSystem, the C and C++ runtime, is always shared
  set(VELLOWAY_TYPECHECK_MACOS OFF)
  set(VELLOWAY_ICU_DATA_LISTS shared)
  enable_language(OBJCXX)
else()
  set(VELLOWAY_PLATFORM linux)
  set(VELLOWAY_CONTACTS_SIDE "vCard folder (\$XDG_DATA_HOME/contacts)")
  set(VELLOWAY_LOG_SIDE "systemd journal, then /dev/log")
  set(VELLOWAY_STATIC_LIBC ON)  # glibc links into static PIE executables
  set(VELLOWAY_TYPECHECK_MACOS ON)
  set(VELLOWAY_ICU_DATA_LISTS shared linux)
endif()
