/*
 * Opens the roll module with dlopen and resolves its two exports once, in the constructor; Render
 * and Describe then call through those pointers until the destructor unloads the module. Render
 * keeps nothing in the host between calls: the header and frame record it passes live on its own
 * stack.
 */
#include "module_host.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include "errors.h"

ModuleHost::ModuleHost(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw UserError("cannot load the roll module " + path + ": " + dlerror());
    apply_ = reinterpret_cast<VxApplyEffectFn>(dlsym(handle_, "vxDLLApplyEffect"));
    describe_ = reinterpret_cast<VxGetEffInfoFn>(dlsym(handle_, "vxDLLGetEffInfo"));
    if (!apply_ || !describe_) {
        // The destructor does not run for a constructor that throws, so the handle is released
        // here.
        dlclose(handle_);
        throw UserError(path + ": not a roll module (it lacks vxDLLApplyEffect or vxDLLGetEffInfo)");
    }
}

ModuleHost::~ModuleHost() {
    if (handle_) dlclose(handle_);
}

std::string ModuleHost::DefaultPath() {
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the one written at self[n].
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "Roll.so";
    self[n] = '\0';
    return (std::filesystem::path(self).parent_path() / "Roll.so").string();
}

void ModuleHost::Render(const Picture& a, const Picture& b, Picture& out, const Region& region,
                        const ModuleLook& look, float progress) const {
    // `out` must not be the same object as `b`: this copy would replace B before the module reads
    // it.
    out = a;
    // A BITMAPINFOHEADER for the frames: 40 bytes, the width at byte 4, a
    // negative height for rows stored top first, 1 plane of 24 bits.
    uint8_t header[40] = {};
    // A 1920x1080 picture gives width 1920 and height -1080.
    const int32_t size = 40, width = a.width, height = -a.height;
    const uint16_t planes = 1, bits = 24;
    memcpy(header, &size, 4);
    memcpy(header + 4, &width, 4);
    memcpy(header + 8, &height, 4);
    memcpy(header + 12, &planes, 2);
    memcpy(header + 14, &bits, 2);

    EffFrame frame{};
    frame.outputPixels = out.bytes.data();
    frame.frameHeader = header;
    frame.sourceAPixels = a.bytes.data();
    frame.sourceBPixels = b.bytes.data();
    frame.direction = look.direction;
    frame.options = look.reverse ? 1u : 0u;
    frame.rollColour = look.colour;
    frame.progress = progress;
    frame.regionX = region.x;
    frame.regionY = region.y;
    frame.regionWidth = region.width;
    frame.regionHeight = region.height;
    apply_(1, &frame);
}

EffInfo ModuleHost::Describe() const {
    EffInfo info;
    // Zeroed first, so that a field the module leaves alone reads as zero.
    memset(&info, 0, sizeof info);
    describe_(&info);
    return info;
}
