// The OBS plug-in's pixel shader, on the CPU: a line plan applied to two
// RGBA frames exactly as the shader applies it (a fetch per pixel: copy,
// darken the planned source line, or fill).
#pragma once

#include <stdint.h>

#include <vector>

// For frames stored top row first, `w` x `h` pixels of 4 bytes, rows
// 4 x `w` apart; `base` and `reveal` are the textures bound as such.
// A treatment or source line the shader cannot read is a test failure.
std::vector<uint8_t> ApplyLikeTheShader(const std::vector<uint8_t>& plan, bool columns, const uint8_t* base,
                                        const uint8_t* reveal, int32_t w, int32_t h);
