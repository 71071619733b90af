// Path text helpers that follow the program's own rules rather than the platform's.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace brelvik::paths {

// The path without the extension of its final component (after the last "/" or "\"). The
// extension starts at the last "." of that component, provided the component holds a character
// other than "." before it: "a/b.c.mov" -> "a/b.c", "a/raw" -> "a/raw", "a/.mkv" -> "a/.mkv".
std::string strip_extension(std::string_view path);

// Whether two paths name the same file: the file system decides where both exist (symbolic and
// hard links count as the same file), else their absolute, normalised forms are compared.
// Empty paths are never the same file.
bool same_file(const std::string& a, const std::string& b);

// Whether a regular file (or a link to one) is there; the path's bytes need not be UTF-8.
bool is_file(const std::string& path);

// std::fopen by the path's own bytes, which need not be UTF-8 (UTF-16 on Windows); `mode` is
// plain ASCII ("wb", "wx").
std::FILE* open_file(const std::string& path, const char* mode);

// A UTF-8 path text as a file-system path, and back.
std::filesystem::path fs_path(std::string_view utf8);
std::string utf8(const std::filesystem::path& p);

// A path as a user gave it: unchanged when something of exactly that name exists (a name may
// begin or end with a space), else without the white space at both ends.
std::string given_path(std::string_view text);

// The output a user is offered for an input: the input without its extension + "_smart.mp4".
std::string default_output_for(std::string_view input);

// The output's name for a recording named `stem` (without its extension): "<stem>_smart.mp4".
std::string default_output_name(std::string_view stem);

// Whether a file's name without its extension is that of an output the program made.
bool is_output_stem(std::string_view stem);

}  // namespace brelvik::paths
