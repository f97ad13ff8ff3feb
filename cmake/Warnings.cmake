# The project's warnings, errors with ROLL_WERROR: given by the top-level
# CMakeLists.txt to every target of the project (code built from elsewhere,
# such as a cross build's GoogleTest, keeps its own; see roll_foreign_code).
set(ROLL_WARNING_OPTIONS -Wall -Wextra)
if(ROLL_WERROR)
  list(APPEND ROLL_WARNING_OPTIONS -Werror)
endif()

# Code the project builds but did not write: its warnings are not ours to
# fail on.
function(roll_foreign_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wno-error)
  endforeach()
endfunction()
