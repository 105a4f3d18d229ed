# Makes a reduced ICU data package and its assembly source (cmake -P).
#   ICUPKG, GENCCODE  the tools of the ICU whose data this is
#   FULL_DATA         the full package, e.g. .../icudt72l.dat
#   ITEMS             optional: the list files, one item per line, "#" comments
#   ASSEMBLY          genccode's assembler flavour (gcc, gcc-darwin)
#   OUTPUT_DIR        receives <package>.dat and <package>_dat.S
foreach(input ICUPKG GENCCODE FULL_DATA ASSEMBLY OUTPUT_DIR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "make_icu_data_package.cmake needs -D${input}=...")
  endif()
endforeach()

get_filename_component(package "${FULL_DATA}" NAME_WE)  # icudt72l
string(REGEX REPLACE "[lbe]$" "" entry_point "${package}")  # icudt72: icudt72_dat

# Items as icupkg reads them, without the reasons.
set(items)
set(list_files "${ITEMS}")  # ITEMS is also a word of foreach()
foreach(list_file IN LISTS list_files)
  file(STRINGS "${list_file}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND items "${line}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES items)

set(staging "${OUTPUT_DIR}/items")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
set(reduced "${OUTPUT_DIR}/${package}.dat")
file(REMOVE "${reduced}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\n${output}")
  endif()
endfunction()

if(items)
  list(JOIN items "\n" item_lines)
  file(WRITE "${OUTPUT_DIR}/items.txt" "${item_lines}\n")
  # icupkg skips listed items that the package lacks without a word.
  run("${ICUPKG}" -x "${OUTPUT_DIR}/items.txt" -d "${staging}" "${FULL_DATA}")
  set(missing)
  foreach(item IN LISTS items)
    if(NOT EXISTS "${staging}/${item}")
      list(APPEND missing "${item}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${FULL_DATA} has no item ${missing} (listed in ${ITEMS})")
  endif()
  # A resource bundle names every item it could lead to (brkitr/root.res
  # names the line, word and dictionary rules too); the list keeps only what
  # is used, and the tests check that it is enough.
  run("${ICUPKG}" --ignore-deps -a "${OUTPUT_DIR}/items.txt" -s "${staging}" new "${reduced}")
else()
  run("${ICUPKG}" -w new "${reduced}")
endif()

run("${GENCCODE}" -a "${ASSEMBLY}" -e "${entry_point}" -d "${OUTPUT_DIR}" "${reduced}")
