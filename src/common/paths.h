// Path text helpers that follow the program's own rules rather than the platform's.
#pragma once

#include <string>
#include <string_view>

namespace brelvik::paths {

// The path without the extension of its final component (after the last "/" or "\"). The
// extension starts at the last "." of that component, provided the component holds a character
// other than "." before it: "a/b.c.mov" -> "a/b.c", "a/raw" -> "a/raw", "a/.mkv" -> "a/.mkv".
std::string strip_extension(std::string_view path);

// The output a user is offered for an input: the input without its extension + "_smart.mp4".
std::string default_output_for(std::string_view input);

}  // namespace brelvik::paths
