#pragma once
// What the distribution asks of the application and the wizard that run it. The application
// implements it; tests bring their own.
#include <string>

#include "toolbox/WinApi.h"

class ArdoLogOStream;

class DistributionHost
{
public:
    virtual ~DistributionHost() = default;

    // ---- Load (initialisation, properties, errors)

    // ---- Install (install driver, costing, custom executes, linked distributions)
};
