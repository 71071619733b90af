#include "paths.h"

namespace brelvik::paths {

std::string strip_extension(std::string_view path) {
    const size_t sep = path.find_last_of("/\\");
    const size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view name = path.substr(name_start);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(path);
    const bool has_stem = name.substr(0, dot).find_first_not_of('.') != std::string_view::npos;
    if (!has_stem) return std::string(path);
    return std::string(path.substr(0, name_start + dot));
}

std::string default_output_for(std::string_view input) {
    return strip_extension(input) + "_smart.mp4";
}

}  // namespace brelvik::paths
