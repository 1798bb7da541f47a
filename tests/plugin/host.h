// The test host: loads velmo.so the way a media player loads the plug-in and
// reaches it only through the record that kmp_GetTestModule returns.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/velmo_plugin.h"
#include "tune/qem_bytes.h"

inline VelmoGetModuleEntry loadModuleEntry() {
    static void* library = dlopen(VELMO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<VelmoGetModuleEntry>(dlsym(library, "kmp_GetTestModule"));
}

inline const ModuleRecord& module() {
    static const ModuleRecord* record = [] {
        VelmoGetModuleEntry entry = loadModuleEntry();
        return entry ? entry() : nullptr;
    }();
    if (record == nullptr) throw std::runtime_error(std::string("cannot load ") + VELMO_PLUGIN_PATH);
    return *record;
}

// Tune files written for a test; removed when the test program ends.
struct TempTunes {
    std::vector<std::filesystem::path> paths;
    ~TempTunes() {
        std::error_code ignored;
        for (const auto& p : paths) std::filesystem::remove(p, ignored);
    }
};

inline std::string writeTempTune(const std::string& name, const Bytes& bytes) {
    static TempTunes written;
    auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".qem");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    written.paths.push_back(path);
    return path.string();
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An open handle that is closed when it goes out of scope.
struct Opened {
    VelmoHandle handle = nullptr;
    SoundFormat format{};
    explicit Opened(const char* path) { handle = module().open(path, &format); }
    explicit Opened(const std::string& path) : Opened(path.c_str()) {}
    ~Opened() { module().close(handle); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    Bytes render(uint32_t byteCount) {
        Bytes out(byteCount, 0x5A);
        EXPECT_EQ(module().render(handle, out.data(), byteCount), byteCount);
        return out;
    }
    uint32_t setPosition(uint32_t ms) { return module().setPosition(handle, ms); }
};
