// A plain one-line description of the module, kept in its image for anyone
// who looks at the file; nothing reads it.
extern "C" __attribute__((used)) const char kRollModuleDescription[] =
    "Roll.VFX - roll transition effect plug-in DLL for the host video editor, from the rollfx project";
