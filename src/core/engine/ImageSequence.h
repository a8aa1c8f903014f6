#pragma once
// Names of picture sequences written by the image muxer. A target such as "clip1.jpg" (the image
// profiles' endings "1.jpg", "1.png", ...) names the first picture of a sequence: the number
// before the extension counts on, clip1.jpg, clip2.jpg, ... (with its zero padding: clip001.jpg,
// clip002.jpg). Every other '%' of the name stays a literal character.
#include <string>

namespace tidefin {

// The muxer's name pattern for `name` and the number of its first picture. False when the name
// already holds a frame-number pattern or has no number before its extension.
bool ImageSequencePattern(const std::string& name, std::string& pattern, int& start_number);

// `text` as a part of a pattern that stands for itself: every '%' doubled.
std::string LiteralInPattern(const std::string& text);

}  // namespace tidefin
