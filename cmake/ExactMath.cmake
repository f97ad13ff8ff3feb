# The renderer's geometry must round every step exactly as written, on every
# build: no fused multiply-add, and SSE2 arithmetic rather than the x87's
# extended precision on 32-bit x86.
function(roll_exact_math target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EMSCRIPTEN)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()
