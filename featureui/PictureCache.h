#pragma once
// The pictures the tree's items compose, by image list: a combination is drawn and added to its
// list once, and every later item with the same combination reuses the index. A list's pictures
// are dropped when the list is destroyed, so a new list at the same address starts empty.
#include <map>
#include <utility>

#include "commctrl.h"

struct FeaturePictures
{
    // (overlay flags, state index) of an MSI item -> image index.
    std::map<std::pair<int, int>, int> msi;
    // Menu item type of a linked-distribution item -> image index.
    std::map<int, int> linked;
};

FeaturePictures& PicturesOf(HIMAGELIST list);
void DropPictures(HIMAGELIST list);
