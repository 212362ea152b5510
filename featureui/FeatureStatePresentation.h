#pragma once
// What the feature tree page says and shows about the selected feature: a sentence of what the
// installation will do to it, and a 125 x 32 picture of its current state, an arrow and the
// target state.
#include "afxwin.h"
#include "model/CFeature.h"

// The string id of the sentence for the feature; 0 when none applies.
UINT ActionTextId(CFeature& feature);
// The sentence, from the module that holds the id; empty when none applies.
CStringW ActionText(CFeature& feature);
// Puts the sentence into the action static.
void SetActionText(CWnd& actionStatic, CFeature& feature);

// A picture's placement: the resources drawn and where (x), in drawing order.
struct StateLayer
{
    enum Kind
    {
        Bitmap,
        StandardIcon,  // 32 x 32, from the localized standard resource module
    };
    Kind kind;
    UINT id;
    int x;
};
std::vector<StateLayer> StatePictureLayers(CFeature& feature);

// Rebuilds the picture: 125 x 32, compatible with the display, the 3D face colour with the
// feature's layers drawn over it. The bitmaps come from the current resource module, the icons from
// `standardModule` (a module without one leaves that layer empty).
void BuildStatePicture(CFeature& feature, CBitmap& picture, HMODULE standardModule);

// Centred under the description static, midway between it and the action static (both rectangles
// in the page's client coordinates).
CRect GetPictureRect(const CRect& description, const CRect& action);
// Copies the picture to the rectangle; nothing before the first picture was built.
void PaintStatePicture(CDC& dc, CBitmap& picture, const CRect& rect);

constexpr int kStatePictureWidth = 125;
constexpr int kStatePictureHeight = 32;
