// rollfx: renders the roll transition between two pictures or clips through
// the roll module, loaded as a host loads a plug-in. The command line itself
// is in rollfx_run.cpp, which the Python module runs too.
#include <locale.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "rollfx_run.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
    // The module writes its texts in the code set of the user's locale.
    setlocale(LC_ALL, "");
#ifdef __GLIBC__
    // Frames (megabytes each) are mapped and given back when freed. glibc
    // otherwise raises its mapping threshold after the first one is freed
    // and keeps later frames in the arenas of the threads that freed them:
    // 336 MB of memory against 262 MB on a 1080p PNG sequence.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    CatchStopSignals();
    return RunRollfx(std::vector<std::string>(argv, argv + argc), RunHooks{});
}
