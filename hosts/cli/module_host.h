// Loads the roll module as a host loads a plug-in, and drives it.
#pragma once

#include <string>

#include "errors.h"
#include "picture.h"
#include "plugin/api.h"

// The region of the frames the roll works on, in pixels from the top left.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// What the transition looks like, in the module's own terms (the fields of
// its frame record): its direction bit, reverse option and roll colour
// (0x00BBGGRR).
struct ModuleLook {
    uint32_t direction = kRollDirections[0].bit;
    bool reverse = false;
    uint32_t colour = 0x00FFFFFF;
};

class ModuleHost {
public:
    // Throws UserError when the module cannot be loaded or lacks an export.
    explicit ModuleHost(const std::string& path);
    ~ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    const std::string& path() const { return path_; }

    // One frame of the transition: `out` starts as a copy of `a` (so that
    // outside the region it shows A) and the module paints the region.
    // Safe to call from several threads at once.
    void Render(const Picture& a, const Picture& b, Picture& out, const Region& region, const ModuleLook& look,
                float progress) const;

    // The effect's description, as the module fills it in.
    EffInfo Describe() const;

    // The module beside the running program.
    static std::string DefaultPath();

private:
    std::string path_;
    void* handle_ = nullptr;
    VxApplyEffectFn apply_ = nullptr;
    VxGetEffInfoFn describe_ = nullptr;
};
