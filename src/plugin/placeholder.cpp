// Smallest real form of the plug-in boundary until the full boundary lands.
#include "plugin/plugin.h"

// Gives the host a complete module record whose entries do nothing: every open yields a null
// handle, so no tune ever plays.
static const char* const kExtensions[] = {".qem", nullptr};
// The values are positional and must keep ModuleRecord's field order.
static const ModuleRecord kModule = {
    100, 0, "Velmo QEM player", "VELMO.DLL", kExtensions, 0, 0, 0,
    plugin_Open, 0, plugin_Close, plugin_Render, plugin_SetPosition};

extern "C" VELMO_EXPORT const ModuleRecord* VELMO_CALL kmp_GetTestModule(void) { return &kModule; }

VelmoHandle VELMO_CALL plugin_Open(const char*, SoundFormat*) { return nullptr; }
void VELMO_CALL plugin_Close(VelmoHandle) {}
// Returns 0 because the buffer is left unwritten.
uint32_t VELMO_CALL plugin_Render(VelmoHandle, void*, uint32_t) { return 0; }
uint32_t VELMO_CALL plugin_SetPosition(VelmoHandle, uint32_t) { return 0; }
void plugin_SelectSong(PlayHandle*, int32_t) {}
