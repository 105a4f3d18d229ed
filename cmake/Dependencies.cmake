# Third-party libraries: from Debian's packages (scripts/install-deps.sh), and on
# macOS ICU from scripts/build-icu-macos.sh (cmake/IcuMacos.cmake).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# ICU: statically linked for a short start-up unless a sanitizer build asks
# for the shared libraries. On Apple always static, and never from outside
# the repository's own build of it.
if(APPLE)
  include(IcuMacos)
elseif(VELLOWAY_STATIC_RUNTIME)
  foreach(part i18n uc data)
    find_library(ICU_${part}_STATIC NAMES libicu${part}.a REQUIRED)
  endforeach()
  find_path(ICU_INCLUDE_DIR unicode/uchar.h REQUIRED)
  add_library(velloway_icu INTERFACE)
  target_include_directories(velloway_icu SYSTEM INTERFACE ${ICU_INCLUDE_DIR})
  target_link_libraries(velloway_icu INTERFACE
    ${ICU_i18n_STATIC} ${ICU_uc_STATIC} ${ICU_data_STATIC} ${CMAKE_DL_LIBS} Threads::Threads)
else()
  find_package(ICU 70 REQUIRED COMPONENTS i18n uc data)
  add_library(velloway_icu INTERFACE)
  target_link_libraries(velloway_icu INTERFACE ICU::i18n ICU::uc ICU::data)
endif()

if(VELLOWAY_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
