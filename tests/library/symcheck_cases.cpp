// SPDX-License-Identifier: MIT
// Hand-made objects for the self-test of check_symbols.sh. Without any
// SYMCHECK_ macro this is a clean object holding what engine code legitimately
// has: constant tables (some of addresses, which land in .data.rel.ro), a
// class with virtual functions, a thrown exception and two exported entries.
// Each SYMCHECK_ macro adds one kind of writable static data, always with
// "symcheck_state" or "sharedPlayer" in its name.
#include <stdexcept>

#include "symcheck_api.h"

namespace {
const char* const kNames[] = {"one", "two", nullptr};
constexpr int kTable[4] = {3, 1, 4, 1};

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const { return 0; }
};
struct Square : Shape {
    int corners() const override { return 4; }
};
}  // namespace

#if defined(SYMCHECK_DATA)
int symcheck_state = 1;
#elif defined(SYMCHECK_BSS)
namespace { long symcheck_state[4]; }
#elif defined(SYMCHECK_LOCAL_STATIC)
static int bump() { static int symcheck_state; return ++symcheck_state; }
#elif defined(SYMCHECK_THREAD_LOCAL)
thread_local int symcheck_state;
#elif defined(SYMCHECK_MEMBER)
struct Holder { static int symcheck_state; };
int Holder::symcheck_state;
#elif defined(SYMCHECK_INLINE)
inline int symcheck_state = 2;
#endif

#if defined(SYMCHECK_SHARED_PLAYER) || defined(SYMCHECK_GLOBAL_SHARED_PLAYER)
struct Player { int registers[16]; };
#if defined(SYMCHECK_SHARED_PLAYER)
namespace { Player sharedPlayer; }
#else
Player sharedPlayer;
#endif
#if defined(SYMCHECK_SECOND_SHARED_PLAYER)
namespace { Player sharedPlayerSpare; }
#endif
#endif

static int state()
{
#if defined(SYMCHECK_BSS)
    return int(++symcheck_state[1]);
#elif defined(SYMCHECK_LOCAL_STATIC)
    return bump();
#elif defined(SYMCHECK_MEMBER)
    return ++Holder::symcheck_state;
#elif defined(SYMCHECK_DATA) || defined(SYMCHECK_THREAD_LOCAL) || defined(SYMCHECK_INLINE)
    return ++symcheck_state;
#else
    return 0;
#endif
}

static int player()
{
#if defined(SYMCHECK_SHARED_PLAYER) || defined(SYMCHECK_GLOBAL_SHARED_PLAYER)
#if defined(SYMCHECK_SECOND_SHARED_PLAYER)
    ++sharedPlayerSpare.registers[2];
#endif
    return ++sharedPlayer.registers[3];
#else
    return 0;
#endif
}

VELMO_API int velmo_symcheck_one(int i)
{
    if (i < 0) throw std::invalid_argument("negative");
    Square square;
    const Shape& shape = square;
    return shape.corners() + kTable[i & 3] + (kNames[i % 3] != nullptr) + state() + player();
}

#if !defined(SYMCHECK_WITHOUT_TWO)
VELMO_API int velmo_symcheck_two(void) { return velmo_symcheck_one(2); }
#endif

#if defined(SYMCHECK_STRAY_EXPORT)
extern "C" __attribute__((visibility("default"))) int symcheck_stray(void) { return 7; }
#endif
