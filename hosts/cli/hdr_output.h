// An output planned before the inputs were read, planned again once their
// colour is known: HDR pictures (PQ or HLG) are written 10-bit by default
// (HEVC where the format's usual codec is H.264, H.264 High 10 with --codec
// h264), with HDR10's metadata where the encoder takes it, and with a
// warning when --pix-fmt asks for 8 bits.
#pragma once

#include "colour_space.h"
#include "hdr_metadata.h"
#include "output_plan.h"

PlannedOutput PlanForColour(const PlannedOutput& plan, const ColourSpace& colour, const HdrMetadata& metadata);
