/* SPDX-License-Identifier: MIT */
// The test host: loads velmo.so the way a media player loads the plug-in and
// reaches it only through the record that kmp_GetTestModule returns.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/velmo_plugin.h"
#include "tune/qem_bytes.h"

// The plug-in keeps one shared player for the life of the library, and the
// machine's output filters run on from one open to the next, as on the real
// machine: what an open plays depends on everything played since the library
// was loaded. A test that compares the sound of two opens starts each from a
// freshly loaded library (reloadModule).
struct LoadedModule {
    void* library = nullptr;
    const ModuleRecord* record = nullptr;
    int openHandles = 0;  // handles of Opened, which must be closed before a reload
};

inline LoadedModule& loadedModule() {
    static LoadedModule loaded;
    return loaded;
}

inline VelmoGetModuleEntry loadModuleEntry() {
    LoadedModule& m = loadedModule();
    if (m.library == nullptr) m.library = dlopen(VELMO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m.library == nullptr) return nullptr;
    return reinterpret_cast<VelmoGetModuleEntry>(dlsym(m.library, "kmp_GetTestModule"));
}

inline const ModuleRecord& module() {
    LoadedModule& m = loadedModule();
    if (m.record == nullptr) {
        VelmoGetModuleEntry entry = loadModuleEntry();
        m.record = entry ? entry() : nullptr;
    }
    if (m.record == nullptr) throw std::runtime_error(std::string("cannot load ") + VELMO_PLUGIN_PATH);
    return *m.record;
}

// Unloads the plug-in, as a host does when it lets go of it; the next use
// loads it afresh, and its first open makes a new shared player.
inline void reloadModule() {
    LoadedModule& m = loadedModule();
    if (m.openHandles != 0) throw std::logic_error("the plug-in is unloaded with a handle open");
    if (m.library == nullptr) return;
    dlclose(m.library);
    m = LoadedModule{};
    if (void* still = dlopen(VELMO_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        throw std::runtime_error("the plug-in stays loaded after dlclose");
    }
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
    explicit Opened(const char* path) {
        handle = module().open(path, &format);
        if (handle != nullptr) ++loadedModule().openHandles;
    }
    explicit Opened(const std::string& path) : Opened(path.c_str()) {}
    ~Opened() {
        if (handle == nullptr) return;
        --loadedModule().openHandles;
        module().close(handle);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // The first open of a freshly loaded plug-in.
    static Opened fresh(const std::string& path) {
        reloadModule();
        return Opened(path);
    }

    Bytes render(uint32_t byteCount) {
        Bytes out(byteCount, 0x5A);
        EXPECT_EQ(module().render(handle, out.data(), byteCount), byteCount);
        return out;
    }
    uint32_t setPosition(uint32_t ms) { return module().setPosition(handle, ms); }
};
