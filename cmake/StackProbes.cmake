# The module's code touches every page of stack it takes, in order, so that a
# call on a thread with too small a stack hits the guard page below it
# instead of quietly writing into whatever lies past it. Debian's native
# compiler leaves this off; MinGW probes big frames anyway, and accepts the
# flag as well. No function of the module may need more than 12 KiB of its own
# (a whole call stays within 16 KiB); instrumented builds have bigger frames.
# WebAssembly's memory has no guard pages to probe for (emcc refuses the flag
# as unused).
function(roll_stack_probes target)
  if(NOT EMSCRIPTEN)
    target_compile_options(${target} PRIVATE -fstack-clash-protection)
  endif()
  if(NOT ROLL_SANITIZE AND NOT ROLL_FUZZ)
    target_compile_options(${target} PRIVATE -Wframe-larger-than=12288)
  endif()
endfunction()
