// A test module that depends on PluginA: exports of A must not appear as exports of B.
extern "C" int OnlyInA();

extern "C" __attribute__((visibility("default"))) const char* SharedChannel()
{
    return OnlyInA() ? "B" : "?";
}
