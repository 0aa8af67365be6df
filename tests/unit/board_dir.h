// A scratch board directory that the test runs in, removed afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Creates a uniquely named directory and makes it the process's working directory while the object
// lives, so relative paths opened elsewhere land there too; names given to its methods are
// relative to it.
struct BoardDir {
    std::filesystem::path dir;
    std::filesystem::path old_cwd;

    BoardDir() {
        char tmpl[] = "/tmp/pinwall-unit-XXXXXX";
        dir = mkdtemp(tmpl);
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~BoardDir() {
        // Step out first, or the process would be left in a deleted directory; the error-code form
        // of remove_all reports a failed removal without throwing.
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
};
