# Signs peerdex and tidewrit with codesign: hardened runtime, secure
# timestamp (none for an ad hoc signature), one SHA-256 code directory and
# the shared entitlements, the latter also in DER form, which the system
# reads on current releases.
#
#   cmake -DCODESIGN=<codesign> -DIDENTITY_FILE=<file> -DENTITLEMENTS=<plist>
#         -DPEERDEX=<path> -DPEERDEX_IDENTIFIER=<id> -DTIDEWRIT=<path>
#         -P sign.cmake
#
# The identity arrives in a file, written at configure time, so that no
# quoting or list splitting on its way from the cache can change it; it is
# handed to codesign as one argument, without a shell.
cmake_minimum_required(VERSION 3.25)

foreach(setting CODESIGN IDENTITY_FILE ENTITLEMENTS PEERDEX PEERDEX_IDENTIFIER TIDEWRIT)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "sign.cmake: ${setting} is not set")
  endif()
endforeach()

file(READ "${IDENTITY_FILE}" identity)
if(identity STREQUAL "")
  message(FATAL_ERROR
    "No signing identity: configure with "
    "-DVELLOWAY_SIGNING_IDENTITY=\"Developer ID Application: <maker> (<team>)\" "
    "naming an identity in your keychain.")
endif()

# The identity "-" signs ad hoc: with no certificate there is no secure
# timestamp either. That is for checking the result (the Mac CI job), never
# for a release, which names the maker's Developer ID.
if(identity STREQUAL "-")
  set(timestamp --timestamp=none)
  message(STATUS "Ad hoc signature: for checks only, not for release")
else()
  set(timestamp --timestamp)
endif()

function(sign_executable file identifier)
  message(STATUS "Signing ${file} as ${identifier}")
  execute_process(
    COMMAND "${CODESIGN}" --force
            --sign "${identity}"
            --identifier "${identifier}"
            --options runtime
            ${timestamp}
            --digest-algorithm=sha256
            --entitlements "${ENTITLEMENTS}"
            --generate-entitlement-der
            "${file}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "codesign failed for ${file}: ${result}")
  endif()
endfunction()

sign_executable("${PEERDEX}" "${PEERDEX_IDENTIFIER}")
sign_executable("${TIDEWRIT}" tidewrit)
