// The tray icon's picture, drawn in code: a soft round glow, nearly white in the middle and fading
// to transparent towards the edge, tinted from lilac blue at the top left to rose at the bottom
// right. Pure: equal sizes give identical images.
#pragma once

#include "lumivane/base/image.h"

namespace lumivane {

// A size x size RGBA image (straight alpha); raises std::invalid_argument for a negative size.
Image icon_image(int size = 64);

}  // namespace lumivane
