# The renderer's geometry must round every step exactly as written, on every
# build: no fused multiply-add, and SSE2 arithmetic rather than the x87's
# extended precision on 32-bit x86. The top-level CMakeLists.txt gives these
# options to every target of the project, the tests' reference renderer
# included, so that nothing computes the roll's lines another way.
set(ROLL_EXACT_MATH_OPTIONS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EMSCRIPTEN)
  list(APPEND ROLL_EXACT_MATH_OPTIONS -msse2 -mfpmath=sse)
endif()
