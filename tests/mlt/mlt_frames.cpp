// roll_mlt_frames PROJECT OUT FORMAT [FRAMES]: every frame of an MLT project
// (or its first FRAMES) in MLT's image format FORMAT (rgba, rgb, yuv422 or
// yuv420p), as a consumer asks for them, written one after another as raw
// bytes into OUT. A Kdenlive project's timeline runs on over its black track
// long after its clips end: FRAMES stops where the clips do, as Kdenlive's
// render does.
//
// The tests render through this rather than melt's file consumer: melt's
// avformat consumer starts its thread before it marks itself running, so on
// a busy machine the thread can find itself not running, write nothing and
// stop, and melt exits 0 with no frames. Here one thread reads the frames in
// order, through the same loader, normalising filters and services as melt.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" {
#include <framework/mlt.h>
}

namespace {

int Fail(const char* what, const char* detail) {
    fprintf(stderr, "roll_mlt_frames: %s%s\n", what, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return Fail("usage: roll_mlt_frames PROJECT OUT rgba|rgb|yuv422|yuv420p [FRAMES]", "");
    int frames = -1;
    if (argc == 5) {
        char* end = nullptr;
        const long n = strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || n < 0 || n > 1000000) return Fail("not a number of frames: ", argv[4]);
        frames = static_cast<int>(n);
    }
    const mlt_image_format format = mlt_image_format_id(argv[3]);
    if (format == mlt_image_none || strcmp(mlt_image_format_name(format), argv[3]) != 0)
        return Fail("unknown image format ", argv[3]);
    if (mlt_factory_init(nullptr) == nullptr) return Fail("cannot start MLT", "");
    mlt_profile profile = mlt_profile_init(nullptr);
    mlt_producer producer = mlt_factory_producer(profile, nullptr, argv[1]);
    if (producer == nullptr) return Fail("cannot load ", argv[1]);
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr) return Fail("cannot write ", argv[2]);

    int status = 0;
    int length = mlt_producer_get_playtime(producer);
    if (frames >= 0 && frames < length) length = frames;
    for (int position = 0; position < length && status == 0; ++position) {
        mlt_producer_seek(producer, position);
        mlt_frame frame = nullptr;
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0) != 0 || frame == nullptr) {
            status = Fail("no frame at ", std::to_string(position).c_str());
            break;
        }
        // What a consumer sets on the frames it asks for.
        mlt_properties props = MLT_FRAME_PROPERTIES(frame);
        mlt_properties_set(props, "consumer.rescale", "bilinear");
        mlt_properties_set_int(props, "consumer.progressive", 1);
        mlt_image_format got = format;
        int width = profile->width, height = profile->height;
        uint8_t* image = nullptr;
        if (mlt_frame_get_image(frame, &image, &got, &width, &height, 0) != 0 || image == nullptr)
            status = Fail("no image at ", std::to_string(position).c_str());
        else if (got != format || width != profile->width || height != profile->height)
            status = Fail("an image not in the format asked for at ", std::to_string(position).c_str());
        else {
            const size_t size = static_cast<size_t>(mlt_image_format_size(format, width, height, nullptr));
            if (fwrite(image, 1, size, out) != size) status = Fail("cannot write ", argv[2]);
        }
        mlt_frame_close(frame);
    }
    if (fclose(out) != 0 && status == 0) status = Fail("cannot write ", argv[2]);
    mlt_producer_close(producer);
    mlt_profile_close(profile);
    mlt_factory_close();
    return status;
}
