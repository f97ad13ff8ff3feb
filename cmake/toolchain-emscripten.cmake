# WebAssembly with Debian's emscripten (emcc, em++ and its prebuilt system
# libraries). hosts/web runs this build from the native one for the npm
# package; by hand:
#   cmake -G Ninja -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-emscripten.cmake -DCMAKE_BUILD_TYPE=Release
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The target: WebAssembly with SIMD (the renderer's simd128 level) and bulk
# memory (memory.copy, for the horizontal roll's runs: render/row_ops.h),
# which every engine with SIMD has. On the link line too, where emcc sets
# wasm-opt's features from them.
set(CMAKE_C_FLAGS_INIT "-msimd128 -mbulk-memory")
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -mbulk-memory")

# emcc's JavaScript optimizer, run as it links, finds Debian's acorn only
# through NODE_PATH.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
