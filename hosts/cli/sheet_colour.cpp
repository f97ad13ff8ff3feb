/*
 * Replaces each HDR picture in place: a fitter turns it into a full-range sRGB frame, which is
 * copied back into the picture.
 */
#include "sheet_colour.h"

#include "frame_fitter.h"
#include "frame_source.h"
#include "rgb_frames.h"
#include "transfer_conversion.h"

void ToSdr(std::vector<Picture>& frames, const ColourSpace& colour) {
    if (frames.empty() || !IsHdrTransfer(colour.transfer)) return;
    FrameFormat sdr;
    // The first picture's size stands for the whole list, as one fitter and one converter serve
    // all of it.
    sdr.width = sdr.fitWidth = frames[0].width;
    sdr.height = sdr.fitHeight = frames[0].height;
    sdr.format = AV_PIX_FMT_BGR24;
    sdr.colour = ColourSpace{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1};
    PictureShape shape;
    shape.width = sdr.width;
    shape.height = sdr.height;
    FrameFitter fitter("the contact sheet", shape, ColourForFormat(AV_PIX_FMT_BGR24, colour), sdr);
    RgbConverter rgb(sdr);
    for (Picture& p : frames) {
        PictureSource source("the contact sheet", p);
        rgb.ToPicture(fitter.Fit(source.FrameAt(0)), p);
    }
}
