// libmltrollfx.so: registers the `roll` transition and its metadata with MLT.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hosts/mlt/roll_transition.h"

namespace {

// The metadata file beside the module's installed place: MLT's data folder
// is taken from MLT's own prefix, so a module installed elsewhere (or run from
// the build tree) would not be found there.
std::string MetadataFile() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&MetadataFile), &info) && info.dli_fname) {
        char real[PATH_MAX];
        if (realpath(info.dli_fname, real)) {
            std::string dir(real);
            dir.erase(dir.find_last_of('/') + 1);
            const std::string file = dir + ROLL_MLT_DATA_FROM_MODULE "/transition_roll.yml";
            if (access(file.c_str(), R_OK) == 0) return file;
        }
    }
    const char* data = mlt_environment("MLT_DATA");
    return std::string(data ? data : ".") + "/rollfx/transition_roll.yml";
}

mlt_properties Metadata(mlt_service_type, const char*, void*) {
    return mlt_properties_parse_yaml(MetadataFile().c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_transition_type, kRollServiceName, RollTransitionInit);
    MLT_REGISTER_METADATA(mlt_service_transition_type, kRollServiceName, Metadata, nullptr);
}
