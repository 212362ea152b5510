#pragma once
// Helpers of the OS layer's tests.
#include <string>

// The test factory module as a Windows path (the host's root is the Z: drive).
inline std::string TestFactoryPath()
{
    return std::string("Z:") + HVX_TEST_FACTORY;
}
