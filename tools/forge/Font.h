#pragma once
// The game font's glyphs as pictures (set pixels are index 1).
#include "tools/forge/Pic.h"

#include <string>

namespace forge {

// The 8 x 10 glyph of a character code 32..95 (empty for other codes).
Pic fontGlyph(int character);

// Draws text with the font into a picture, each font pixel `factor` x
// `factor` big, 7 font pixels per character; lower case is drawn as upper case.
void drawText(Pic& p, const std::string& text, int x, int y, uint8_t colour, int factor);

}  // namespace forge
