# The property list that gives peerdex its bundle identity: the macOS privacy
# system reads the Contacts usage text from it, so it travels inside the
# executable rather than beside it.

# Sets <out> to <text> escaped for XML character data.
function(velloway_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the property list of peerdex from <template> to <output> for the
# application identifier <app_identifier>. The identifier is a build setting,
# so it is escaped before it enters the XML.
function(velloway_configure_info_plist template output app_identifier)
  velloway_xml_escape(PEERDEX_BUNDLE_IDENTIFIER_XML "${app_identifier}.peerdex")
  configure_file("${template}" "${output}" @ONLY NEWLINE_STYLE UNIX)
endfunction()

# Embeds the file <plist> unchanged as section __info_plist of <target>.
# macOS expects it in the __TEXT segment; on ELF systems the same bytes go
# into a section of the same name so that what ships can be checked there.
# A changed file relinks the target, which embeds it again.
function(velloway_embed_info_plist target plist)
  if(APPLE)
    target_link_options(${target} PRIVATE
      "LINKER:-sectcreate,__TEXT,__info_plist,${plist}")
  else()
    if(NOT CMAKE_OBJCOPY)
      message(FATAL_ERROR "objcopy (binutils) is needed to embed ${plist}")
    endif()
    # Read-only and never loaded: the bytes are there to be read, not run.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}"
              --add-section "__info_plist=${plist}"
              --set-section-flags __info_plist=noload,readonly
              "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${plist}")
  set_property(TARGET ${target} PROPERTY VELLOWAY_INFO_PLIST "${plist}")
endfunction()
