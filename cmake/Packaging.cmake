# What the application's packaging takes: both tools in <prefix>/bin
# (cmake --install), signed on macOS when a signing identity is set, and a
# versioned archive of them per platform and architecture (cpack).
install(TARGETS peerdex tidewrit RUNTIME DESTINATION bin)
# After the copies are in place, so that nothing the install step does to
# them (--strip) can break a signature.
velloway_sign_installed_tools(bin)

set(CPACK_PACKAGE_NAME velloway-tools)
set(CPACK_PACKAGE_VENDOR Velloway)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "peerdex and tidewrit, the Velloway desktop application's native tools")
if(APPLE)
  string(REPLACE ";" "-" architecture "${CMAKE_OSX_ARCHITECTURES}")
else()
  set(architecture "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_SYSTEM_NAME "${VELLOWAY_PLATFORM}-${architecture}")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_GENERATOR TGZ)
# Kept apart: including CPack leaves its source package's name in CPACK_*.
set(VELLOWAY_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
include(CPack)
