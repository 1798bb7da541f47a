// SPDX-License-Identifier: MIT
// A minimal host media player for the Velmo plug-in. It loads the library the
// way a host does (LoadLibrary/GetProcAddress on Windows, dlopen/dlsym on
// Linux), checks the ModuleRecord, and drives open, render, set position and
// close through a fixed set of scenarios. Each scenario's PCM goes to
// <out>/<scenario>.pcm; the return values and SoundFormat words of every call go
// to <out>/results.txt. Run once against velmo.dll and once against velmo.so,
// the two output folders must be identical byte for byte.
//
// Usage: velmo_host <plugin> <out-dir> <fixture-dir> [tune.qem ...]
// Exit status: 0 when every check held, 1 when one failed, 2 on bad usage or
// when the plug-in cannot be loaded.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/velmo_plugin.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// ---- the loading layer -------------------------------------------------------

#ifdef _WIN32
using Library = HMODULE;
Library libraryOpen(const char* path) { return LoadLibraryA(path); }
void* librarySymbol(Library lib, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
void libraryClose(Library lib) { FreeLibrary(lib); }
std::string libraryError() { return "error " + std::to_string(GetLastError()); }
#else
using Library = void*;
Library libraryOpen(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* librarySymbol(Library lib, const char* name) { return dlsym(lib, name); }
void libraryClose(Library lib) { dlclose(lib); }
std::string libraryError()
{
    const char* e = dlerror();
    return e ? e : "unknown error";
}
#endif

// ---- checks and the results log ----------------------------------------------

const ModuleRecord* module = nullptr;
std::string outDir;
std::FILE* results = nullptr;
int failures = 0;
std::string scenario;

void fail(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::fprintf(stderr, "FAIL [%s] %s\n", scenario.c_str(), text);
    std::fprintf(results, "FAIL %s\n", text);
    ++failures;
}

void note(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(results, fmt, args);
    va_end(args);
    std::fputc('\n', results);
}

constexpr uint32_t kSentinel = 0xA5A5A5A5u;
constexpr uint32_t kHostBlock = 10584;  // one host block: 2646 stereo frames

SoundFormat sentinelFormat()
{
    SoundFormat f;
    std::memset(&f, 0xA5, sizeof f);
    return f;
}

bool formatUntouched(const SoundFormat& f)
{
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&f);
    for (int i = 0; i < 8; ++i)
        if (w[i] != kSentinel) return false;
    return true;
}

// What a tune is expected to be, for the checks that do not depend on the
// emulation (-1: not known in advance).
struct Expect {
    int songs = -1;
    bool mono = false;     // every frame has equal left and right samples
    bool sound = false;    // the first block is not all zero
    bool silent = false;   // every byte delivered is zero
};

// One scenario: an open handle, the PCM it delivered, and the checks run on it.
struct Session {
    VelmoHandle handle = nullptr;
    SoundFormat format{};
    std::vector<uint8_t> pcm;
    Expect expect;
    bool alignedOnly = true;  // every render so far had a multiple of 4 bytes
};

bool open(Session& s, const std::string& path, const Expect& expect)
{
    s.expect = expect;
    s.format = sentinelFormat();
    s.handle = module->open(path.c_str(), &s.format);
    if (!s.handle) {
        fail("open returned null");
        return false;
    }
    const SoundFormat& f = s.format;
    note("open ok format %u %u %u %u %u %u %u %u", f.sampleRate, f.channels, f.bitsPerSample,
         f.lengthMs, f.word4, f.word5, f.word6, f.word7);
    if (f.sampleRate != 44100 || f.channels != 2 || f.bitsPerSample != 16 || f.word4 != 1 ||
        f.word5 != kHostBlock || f.word6 != 1 || f.word7 != 1)
        fail("SoundFormat fixed words wrong");
    if (f.lengthMs == 0 || f.lengthMs % 1000 != 0 || f.lengthMs > 255000)
        fail("lengthMs %u is not a whole number of songs", f.lengthMs);
    if (expect.songs > 0 && f.lengthMs != uint32_t(expect.songs) * 1000)
        fail("lengthMs %u, expected %d", f.lengthMs, expect.songs * 1000);
    return true;
}

void render(Session& s, uint32_t bytes, bool nullBuffer = false)
{
    // Guard bytes behind the block catch a plug-in that writes past byteCount.
    std::vector<uint8_t> block(bytes + 16, 0x5A);
    uint32_t got = module->render(s.handle, nullBuffer ? nullptr : block.data(), bytes);
    note("render %u%s -> %u", bytes, nullBuffer ? " null" : "", got);
    if (got != bytes) fail("render %u returned %u", bytes, got);
    for (int i = 0; i < 16; ++i)
        if (block[bytes + i] != 0x5A) {
            fail("render %u wrote past the block", bytes);
            break;
        }
    if (nullBuffer) return;
    if (bytes % 4 != 0) s.alignedOnly = false;
    s.pcm.insert(s.pcm.end(), block.begin(), block.begin() + bytes);
}

void seek(Session& s, uint32_t ms)
{
    uint32_t r = module->setPosition(s.handle, ms);
    note("setPosition %u -> %u", ms, r);
    if (r != 0) fail("setPosition %u returned %u", ms, r);
}

uint32_t fnv1a(const std::vector<uint8_t>& data)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : data) h = (h ^ b) * 16777619u;
    return h;
}

void finish(Session& s)
{
    module->close(s.handle);
    s.handle = nullptr;

    size_t nonzero = 0;
    for (uint8_t b : s.pcm) nonzero += b != 0;
    note("pcm %zu bytes, %zu nonzero, fnv1a %08x", s.pcm.size(), nonzero, fnv1a(s.pcm));

    if (s.expect.silent && nonzero != 0) fail("expected silence, %zu nonzero bytes", nonzero);
    if (s.expect.sound) {
        size_t n = s.pcm.size() < kHostBlock ? s.pcm.size() : kHostBlock;
        bool any = false;
        for (size_t i = 0; i < n && !any; ++i) any = s.pcm[i] != 0;
        if (!any) fail("first block is silent");
    }
    if (s.expect.mono && s.alignedOnly) {
        for (size_t i = 0; i + 4 <= s.pcm.size(); i += 4)
            if (std::memcmp(&s.pcm[i], &s.pcm[i + 2], 2) != 0) {
                fail("mono tune: left and right differ at frame %zu", i / 4);
                break;
            }
    }

    std::string path = outDir + "/" + scenario + ".pcm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(s.pcm.data(), 1, s.pcm.size(), f) != s.pcm.size())
        fail("cannot write %s", path.c_str());
    if (f) std::fclose(f);
}

void begin(const std::string& name)
{
    scenario = name;
    note("== %s", name.c_str());
}

// ---- scenarios -----------------------------------------------------------------

// Plain playback in host-sized blocks.
void playBlocks(const std::string& name, const std::string& path, const Expect& e, int blocks)
{
    begin(name + ".blocks");
    Session s;
    if (!open(s, path, e)) return;
    for (int i = 0; i < blocks; ++i) render(s, kHostBlock);
    finish(s);
}

// Block sizes that do not line up with the 735-frame chunks or with frames.
void playOddSizes(const std::string& name, const std::string& path, const Expect& e)
{
    static const uint32_t sizes[] = {1, 3, 2941, 4097, 2940, 2944, 5880, 7, 10584, 1, 4, 2939, 8820, 2};
    begin(name + ".odd");
    Session s;
    if (!open(s, path, e)) return;
    for (uint32_t n : sizes) render(s, n);
    finish(s);
}

// Every song start, positions inside a song, and positions past the end.
void playSeeks(const std::string& name, const std::string& path, const Expect& e)
{
    begin(name + ".seek");
    Session s;
    if (!open(s, path, e)) return;
    uint32_t songs = s.format.lengthMs / 1000;
    if (songs > 8) songs = 8;
    render(s, kHostBlock);
    for (uint32_t k = 0; k < songs; ++k) {
        seek(s, k * 1000 + (k * 337) % 1000);
        render(s, kHostBlock);
        render(s, kHostBlock);
    }
    seek(s, s.format.lengthMs);  // past the last song: the current song goes on
    render(s, kHostBlock);
    seek(s, 0xFFFFFFFFu);
    render(s, kHostBlock);
    seek(s, 999);  // back to song 0, from its start
    render(s, kHostBlock);
    seek(s, s.format.lengthMs - 1);  // the last song
    render(s, 4097);
    render(s, kHostBlock);
    finish(s);
}

// A null buffer advances playback exactly as a real block would; the second
// half of this scenario must equal the second half of the same tune's plain
// playback, which the host checks directly.
void playNullBuffer(const std::string& name, const std::string& path, const Expect& e)
{
    begin(name + ".nullbuf");
    Session s;
    if (!open(s, path, e)) return;
    render(s, kHostBlock, true);
    render(s, 2941, true);
    render(s, kHostBlock);
    render(s, kHostBlock);
    finish(s);

    Session r;
    if (!open(r, path, e)) return;
    render(r, kHostBlock);
    render(r, 2941);
    render(r, kHostBlock);
    render(r, kHostBlock);
    module->close(r.handle);
    if (r.pcm.size() != kHostBlock + 2941 + 2 * kHostBlock ||
        std::memcmp(s.pcm.data(), r.pcm.data() + kHostBlock + 2941, 2 * kHostBlock) != 0)
        fail("null-buffer render did not advance like a real block");
}

void playTune(const std::string& name, const std::string& path, const Expect& e)
{
    playBlocks(name, path, e, 20);
    playOddSizes(name, path, e);
    playSeeks(name, path, e);
    playNullBuffer(name, path, e);
}

void writeFile(const std::string& path, const char* bytes, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, size, f) != size) fail("cannot write %s", path.c_str());
    if (f) std::fclose(f);
}

// Opens that must fail: null handle, SoundFormat left as it was.
void failingOpens(const std::string& goodTune)
{
    struct Bad {
        const char* name;
        const char* bytes;  // null: the file is not created
        size_t size;
    };
#define BYTES(text) text, sizeof(text) - 1
    static const Bad bad[] = {
        {"missing", nullptr, 0},
        {"empty", BYTES("")},
        {"lowercase", BYTES("qem\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2000\r\n\xFF\xFF\x00\x20\x00\x20\x60")},
        {"space", BYTES("QEM \r\nTYPE B\r\nINIT 2000\r\nPLAYER 2000\r\n")},
        {"notype", BYTES("QEM\r\nINIT 2000\r\nPLAYER 2000\r\n\xFF\xFF\x00\x20\x00\x20\x60")},
        {"badtype", BYTES("QEM\r\nTYPE X\r\nINIT 2000\r\nPLAYER 2000\r\n")},
        {"unterminated", BYTES("QEM\r\nTYPE B")},
    };
#undef BYTES
    for (const Bad& b : bad) {
        begin(std::string("fail.") + b.name);
        std::string path = outDir + "/" + b.name + ".bad";
        if (b.bytes)
            writeFile(path, b.bytes, b.size);
        else
            std::remove(path.c_str());
        SoundFormat f = sentinelFormat();
        VelmoHandle h = module->open(path.c_str(), &f);
        note("open -> %s, format %s", h ? "handle" : "null", formatUntouched(f) ? "untouched" : "written");
        if (h) {
            fail("open of a bad file returned a handle");
            module->close(h);
        }
        if (!formatUntouched(f)) fail("failed open wrote the SoundFormat");
    }

    begin("fail.nullpath");
    SoundFormat f = sentinelFormat();
    VelmoHandle h = module->open(nullptr, &f);
    note("open -> %s, format %s", h ? "handle" : "null", formatUntouched(f) ? "untouched" : "written");
    if (h) module->close(h), fail("open of a null path returned a handle");
    if (!formatUntouched(f)) fail("failed open wrote the SoundFormat");

    begin("fail.nullformat");
    h = module->open(goodTune.c_str(), nullptr);
    note("open -> %s", h ? "handle" : "null");
    if (h) module->close(h), fail("open without a SoundFormat returned a handle");

    // The entries must shrug off a null handle.
    begin("fail.nullhandle");
    uint8_t block[16] = {};
    uint32_t got = module->render(nullptr, block, sizeof block);
    uint32_t pos = module->setPosition(nullptr, 1000);
    module->close(nullptr);
    note("render -> %u, setPosition -> %u", got, pos);
    if (got != 0) fail("render on a null handle returned %u", got);
    if (pos != 0) fail("setPosition on a null handle returned %u", pos);
}

// A second open reloads the shared machine; playback then follows the new tune.
void reopen(const std::string& first, const std::string& second, const Expect& e2)
{
    begin("reopen");
    Session a;
    if (!open(a, first, Expect{})) return;
    render(a, kHostBlock);
    Session b;
    if (!open(b, second, e2)) {
        module->close(a.handle);
        return;
    }
    render(b, kHostBlock);
    render(b, kHostBlock);
    module->close(a.handle);
    a.handle = nullptr;
    b.pcm.insert(b.pcm.begin(), a.pcm.begin(), a.pcm.end());
    b.expect = Expect{};
    finish(b);
}

#if defined(_WIN32) && defined(__i386__)
// Calls fn with three stack arguments and returns how far the stack pointer
// moved across the call: a __stdcall callee of k arguments removes 4k bytes
// itself, so the result is 4k - 12; a __cdecl callee removes nothing (-12).
extern "C" int probeCall3(const void* fn, uintptr_t a, uintptr_t b, uintptr_t c);
asm(".text\n"
    ".globl _probeCall3\n"
    "_probeCall3:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  movl %esp, %esi\n"
    "  pushl 20(%ebp)\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %eax\n"
    "  subl %esi, %eax\n"
    "  movl %esi, %esp\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

// Every entry of the record must clean its own arguments off the stack.
// Called with null handles and zero counts, each entry returns at once.
void checkCallingConvention()
{
    struct Entry {
        const char* name;
        const void* fn;
        int args;
    };
    const Entry entries[] = {
        {"open", reinterpret_cast<const void*>(module->open), 2},
        {"close", reinterpret_cast<const void*>(module->close), 1},
        {"render", reinterpret_cast<const void*>(module->render), 3},
        {"setPosition", reinterpret_cast<const void*>(module->setPosition), 2},
    };
    for (const Entry& e : entries) {
        int moved = probeCall3(e.fn, 0, 0, 0);
        std::fprintf(stderr, "%s: stack moved by %d across the call (stdcall: %d)\n", e.name, moved,
                     4 * e.args - 12);
        if (moved != 4 * e.args - 12) fail("%s is not __stdcall", e.name);
    }
}
#else
void checkCallingConvention() {}
#endif

bool checkModule()
{
    scenario = "module";
    note("== module");
    note("version %u moduleName %s extensions %s", unsigned(module->version),
         module->moduleName ? module->moduleName : "(null)",
         module->extensions && module->extensions[0] ? module->extensions[0] : "(null)");
    int before = failures;
    if (module->version != 100) fail("version %u", unsigned(module->version));
    if (module->word1 || module->word5 || module->word6 || module->word7 || module->word9)
        fail("a reserved word is not zero");
    if (!module->creditText || !module->creditText[0] || std::strchr(module->creditText, '\n'))
        fail("credit text is not one non-empty line");
    if (!module->moduleName || std::strcmp(module->moduleName, "VELMO.DLL") != 0)
        fail("moduleName is not VELMO.DLL");
    if (!module->extensions || !module->extensions[0] || std::strcmp(module->extensions[0], ".qem") != 0 ||
        module->extensions[1] != nullptr)
        fail("extension list is not { \".qem\", null }");
    if (!module->open || !module->close || !module->render || !module->setPosition)
        fail("an entry is null");
    else
        checkCallingConvention();
    return failures == before;
}


std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <plugin> <out-dir> <fixture-dir> [tune.qem ...]\n", argv[0]);
        return 2;
    }
    outDir = argv[2];
    std::string fixtures = argv[3];

    std::string resultsPath = outDir + "/results.txt";
    results = std::fopen(resultsPath.c_str(), "wb");
    if (!results) {
        std::fprintf(stderr, "cannot write %s\n", resultsPath.c_str());
        return 2;
    }

    Library lib = libraryOpen(argv[1]);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], libraryError().c_str());
        return 2;
    }
    auto getModule = reinterpret_cast<VelmoGetModuleEntry>(librarySymbol(lib, "kmp_GetTestModule"));
    if (!getModule) {
        std::fprintf(stderr, "%s has no kmp_GetTestModule\n", argv[1]);
        return 2;
    }
    module = getModule();
    if (!module || getModule() != module) {
        std::fprintf(stderr, "kmp_GetTestModule gave no stable record\n");
        return 2;
    }
    if (!checkModule()) {
        std::fclose(results);
        return 1;
    }

    auto fixture = [&](const char* name) { return fixtures + "/" + name + ".qem"; };
    Expect songs;   songs.songs = 3; songs.mono = true; songs.sound = true;
    Expect typec;   typec.songs = 2; typec.mono = true; typec.sound = true;
    Expect typed;   typed.songs = 1; typed.mono = true; typed.sound = true;
    Expect types;   types.songs = 1; types.mono = true; types.sound = true;
    Expect stereo;  stereo.songs = 1; stereo.sound = true;
    Expect notready; notready.songs = 2; notready.silent = true;

    playTune("songs", fixture("songs"), songs);
    playTune("typec", fixture("typec"), typec);
    playTune("typed", fixture("typed"), typed);
    playTune("types", fixture("types"), types);
    playTune("stereo2", fixture("stereo2"), stereo);
    playBlocks("notready", fixture("notready"), notready, 3);
    playSeeks("notready", fixture("notready"), notready);

    for (int i = 4; i < argc; ++i) {
        Expect any;
        any.sound = true;
        playTune("tune_" + baseName(argv[i]), argv[i], any);
    }

    failingOpens(fixture("songs"));
    reopen(fixture("songs"), fixture("typec"), typec);

    libraryClose(lib);
    note("== end, %d failures", failures);
    std::fclose(results);
    return failures == 0 ? 0 : 1;
}
