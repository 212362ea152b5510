#pragma once
// Whether a folder holds the media the install waits for: a volume of the running distribution or
// a linked distribution. The install's own search and the media prompts ask the same question.
#include <string>

#include "config/DistributionInfo.h"

class CLinkedDistribution;

// The folder holds volume `volume` of the distribution: its id file there names the distribution's
// GUID and version and that volume.
bool VolumeHoldsDistribution(const CConfigInfo::DistributionInfo& info, const std::u16string& folder,
                             int volume);
// The folder holds the linked distribution: its whole id-file name there, read strictly, of its GUID.
bool HoldsLinkedDistribution(const CLinkedDistribution& linked, const std::u16string& folder);
