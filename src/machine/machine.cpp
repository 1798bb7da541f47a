// Power-on, tune placement and the memory map's out-of-line paths.
#include "machine/machine.h"

#include <cstring>

#include "machine/memory_map.h"

void machine_PowerOn(Machine& m) {
    std::memset(&m, 0, sizeof m);
    cpu_Reset(m.cpu);
    m.randomState = kRandomSeed;
    m.chips[0] = pokey_PowerOn();
    m.chips[1] = pokey_PowerOn();
    m.ring.step = 1;
    m.tune.header = {-1, -1, -1, -1, -1, false};
    m.tune.info = {-1, -1};
    m.tune.ready = false;
    m.tune.problem = kTuneNoFileName;
}

void machine_PlaceTune(Machine& m, const Tune& tune) {
    cpu_Reset(m.cpu);
    pokey_Reset(m.chips[0]);
    pokey_Reset(m.chips[1]);
    m.ring.readIndex = 0;
    m.ring.writeIndex = 0;
    std::memcpy(m.memory, tune.image, sizeof m.memory);
    m.tune.header = tune.header;
    m.tune.info = tune.info;
    // A STEREO line makes the ring interleave two chips, whether or not the
    // tune goes on to load.
    m.ring.step = tune.header.stereo ? 2 : 1;
    m.tune.scanlineCount = 0;
    m.tune.ready = tune.status == kTuneOk;
    m.tune.problem = tune.status;
}

void machine_DropTune(Machine& m) {
    m.tune.ready = false;
    m.tune.problem = kTuneNoFileName;
}

uint8_t machine_ReadIo(Machine& m, uint16_t address) {
    if ((address & 0xFF00) == 0xD200) return pokey_Read(m.randomState, address);
    if ((address & 0xFF0F) == 0xD40B) return m.vcount;  // VCOUNT and its mirrors
    return m.memory[address];
}

void machine_StoreChip(Machine& m, uint16_t address, uint8_t value) {
    const int chip = ((address & 0x10) && m.tune.header.stereo) ? 1 : 0;
    // Only the first chip's interrupt lines reach the processor: the second
    // chip's IRQEN is left unconnected.
    if (chip == 1 && (address & 15) == 14) return;
    pokey_Write(m.chips[chip], address, value);
}
