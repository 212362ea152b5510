#include "featureui/PictureCache.h"

#include <unordered_map>

namespace
{

// The tree is used on the user-interface thread only.
std::unordered_map<HIMAGELIST, FeaturePictures>& Pictures()
{
    static std::unordered_map<HIMAGELIST, FeaturePictures> pictures;
    return pictures;
}

}  // namespace

FeaturePictures& PicturesOf(HIMAGELIST list)
{
    return Pictures()[list];
}

void DropPictures(HIMAGELIST list)
{
    Pictures().erase(list);
}
