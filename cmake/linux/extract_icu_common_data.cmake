# Takes ICU's full common data out of Debian's libicudata.a (cmake -P).
#   AR, OBJCOPY  binutils
#   ARCHIVE      libicudata.a: one object, icudtNNl_dat.o, whose .rodata is the
#                package and nothing else
#   OUTPUT       where the package goes, named as ICU names it (icudt72l.dat)
foreach(input AR OBJCOPY ARCHIVE OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "extract_icu_common_data.cmake needs -D${input}=...")
  endif()
endforeach()

function(run output_variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE error WORKING_DIRECTORY "${work}")
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\n${error}")
  endif()
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

get_filename_component(package "${OUTPUT}" NAME_WE)
set(work "${OUTPUT}.parts")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

run(members "${AR}" t "${ARCHIVE}")
string(STRIP "${members}" members)
if(NOT members STREQUAL "${package}_dat.o")
  message(FATAL_ERROR
    "${ARCHIVE} holds \"${members}\", not the one object ${package}_dat.o: "
    "not the ICU data library this build knows how to read")
endif()
run(ignored "${AR}" x "${ARCHIVE}" "${members}")
run(ignored "${OBJCOPY}" -O binary --only-section=.rodata "${members}" "${OUTPUT}")
file(REMOVE_RECURSE "${work}")

# Every ICU data file starts with its header size and the magic bytes DA 27.
file(READ "${OUTPUT}" header LIMIT 4 HEX)
if(NOT header MATCHES "^....da27$")
  message(FATAL_ERROR "${OUTPUT}, taken from ${ARCHIVE}, is no ICU data package")
endif()
