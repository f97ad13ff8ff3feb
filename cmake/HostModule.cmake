# A plug-in or extension that a host loads (the native module, frei0r, MLT,
# OBS, Python): position-independent, exporting only what the code marks
# (hidden visibility, inline functions too), the project's root on its
# include path, and built where and as the host looks for it.
#
#   roll_host_module(target OUTPUT_NAME name [NO_PREFIX] [DIRECTORY dir])
#
# OUTPUT_NAME is the file's name without its prefix and suffix; NO_PREFIX
# leaves out the platform's "lib"; DIRECTORY is the build tree's folder for
# it (default: the build's top, beside the programs). The warnings and the
# exact arithmetic every target has come from the top-level CMakeLists.txt.
function(roll_host_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PREFIX" "OUTPUT_NAME;DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_OUTPUT_NAME)
    message(FATAL_ERROR "roll_host_module(${target}): give OUTPUT_NAME, and only NO_PREFIX or DIRECTORY besides "
      "(not: ${arg_UNPARSED_ARGUMENTS})")
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
  )
  if(arg_NO_PREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  if(arg_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
