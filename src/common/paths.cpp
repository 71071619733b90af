/*
 * Handles paths as UTF-8 text and turns them into std::filesystem paths through fs_path, so one
 * place settles the encoding. The extension and output-name helpers work on the text alone,
 * without touching the disk. same_file, is_file and given_path ask the file system and take its
 * failures as error codes.
 */
#include "paths.h"

#include "text.h"

namespace brelvik::paths {

std::string strip_extension(std::string_view path) {
    const size_t sep = path.find_last_of("/\\");
    const size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view name = path.substr(name_start);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(path);
    // In "a/b.c.mov" the name starts at 2 and its last dot is at 3, so five characters remain:
    // "a/b.c". A name with nothing but dots before the last one, such as ".mkv", is kept whole.
    const bool has_stem = name.substr(0, dot).find_first_not_of('.') != std::string_view::npos;
    if (!has_stem) return std::string(path);
    return std::string(path.substr(0, name_start + dot));
}

std::filesystem::path fs_path(std::string_view utf8) {
    // The char8_t string makes the path constructor read UTF-8; plain char would be taken in the
    // platform's narrow encoding, which on Windows is often another one.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    if (a.empty() || b.empty()) return false;
    const fs::path pa = fs_path(a), pb = fs_path(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        // If this comparison itself fails, control falls through to the comparison of normalised
        // paths.
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec) return same;
    }
    // A path not there yet: compared as the file it would be, from the root ("x" and "./x" are
    // one file; a relative path's existing part would otherwise be resolved in one and not in
    // the other).
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
    if (ec) return false;
    return ca == cb;
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(fs_path(path), ec);
}

// The caller owns the returned stream and must close it; null means the open failed.
std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(fs_path(path).c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string given_path(std::string_view text) {
    std::error_code ec;
    if (!text.empty() && std::filesystem::exists(fs_path(text), ec)) return std::string(text);
    // The parameter does not hide the namespace here: a name before "::" is looked up among
    // namespaces and types, not variables.
    return text::trim(text);
}

namespace {
// Shared by the function that builds output names and the one that recognises them, so the two
// cannot drift apart.
constexpr std::string_view kOutputMark = "_smart";
}  // namespace

std::string default_output_name(std::string_view stem) {
    return std::string(stem) + std::string(kOutputMark) + ".mp4";
}

std::string default_output_for(std::string_view input) {
    return default_output_name(strip_extension(input));
}

bool is_output_stem(std::string_view stem) {
    return stem.ends_with(kOutputMark);
}

}  // namespace brelvik::paths
