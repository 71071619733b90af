/*
 * Gives a test a folder of its own under the system's temporary directory, and helpers that write
 * and read files as raw bytes. ScratchDir deletes its folder on destruction unless the running
 * test has already failed; ScratchWithTemp owns one and points TMPDIR into it.
 */
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace brelvik::testing {

ScratchDir::ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test info is null outside a running test, hence the fallback name. Parameterised tests
    // carry '/' in theirs, which would otherwise nest folders.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::random_device rd;
    m_path = fs::temp_directory_path() / ("brelvik_test_" + name + "_" + std::to_string(rd()));
    fs::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info && info->result() && info->result()->Failed()) {
        std::fprintf(stderr, "scratch folder kept: %s\n", m_path.string().c_str());
        return;
    }
    // With an error code a failed removal does not throw, which in a destructor would end the
    // process.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

ScratchWithTemp::ScratchWithTemp() : tmp(dir.path() / "tmp") {
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
}

ScratchWithTemp::~ScratchWithTemp() {
    unsetenv("TMPDIR");
}

}  // namespace brelvik::testing
