// Exports one unmangled function, so GetProcAddress can find it by name.
extern "C" __attribute__((visibility("default"))) int ResTestModuleMarker()
{
    return 1;
}
