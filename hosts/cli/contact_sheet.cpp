/*
 * Picks frames spread evenly over a roll and lays their thumbnails out in a grid on a dark grey
 * sheet. SheetFrameIndices chooses the frame numbers, and ContactSheet scales the pictures
 * straight into their cells, left to right and then down.
 */
#include "contact_sheet.h"

#include <math.h>

#include <algorithm>

#include "ffmpeg_util.h"

std::vector<int> SheetFrameIndices(int frameCount) {
    std::vector<int> indices;
    const int count = std::min(kSheetFrames, frameCount);
    // The first and last frames are both included: 5 picks from 101 frames are 0, 25, 50, 75 and
    // 100. A single pick is handled apart, as count - 1 would divide by zero.
    for (int i = 0; i < count; ++i)
        indices.push_back(count == 1 ? 0 : static_cast<int>(lround(static_cast<double>(i) * (frameCount - 1) / (count - 1))));
    return indices;
}

Picture ContactSheet(const std::vector<Picture>& frames, int thumbWidth) {
    if (frames.empty()) return Picture::Blank(1, 1);
    const int gap = 8, columns = std::min<int>(4, static_cast<int>(frames.size()));
    // Rounded up, so 10 frames in 4 columns take 3 rows.
    const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
    // Thumbnails are never wider than the frames, and their height keeps the first frame's
    // proportions: 1920x1080 at width 320 becomes 320x180.
    const int w = std::min(thumbWidth, frames[0].width);
    const int h = std::max(1, static_cast<int>(lround(static_cast<double>(frames[0].height) * w / frames[0].width)));
    Picture sheet = Picture::Blank(gap + columns * (w + gap), gap + rows * (h + gap));
    std::fill(sheet.bytes.begin(), sheet.bytes.end(), 32);

    // One scaler serves all frames, so each must have the first one's size.
    SwsPtr sws(sws_getContext(frames[0].width, frames[0].height, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_BGR24, SWS_AREA,
                              nullptr, nullptr, nullptr));
    for (size_t i = 0; i < frames.size(); ++i) {
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        const uint8_t* src[4] = {frames[i].bytes.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(frames[i].stride), 0, 0, 0};
        uint8_t* dst[4] = {sheet.at(gap + col * (w + gap), gap + row * (h + gap)), nullptr, nullptr, nullptr};
        const int dstStride[4] = {static_cast<int>(sheet.stride), 0, 0, 0};
        sws_scale(sws.get(), src, srcStride, 0, frames[i].height, dst, dstStride);
    }
    return sheet;
}
