// The sample's English resource module: only its resources are read (it is loaded as a data file).
extern "C" int SampleResourceModule()
{
    return 1;
}
