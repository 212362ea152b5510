// A resource module: its resources are all it is for; the configuration loads it as a data file.
extern "C" int ResourceModuleMarker()
{
    return 1;
}
