/* SPDX-License-Identifier: MIT */
// Every piece of a machine's state in one list, for whatever must walk all of
// it: fingerprints, comparisons, copies. V supplies
//   v.observe(x)                      a value later periods or the listener see
//   v.observeZero(x)                  a value that only counts as zero or not
//   v.observePhase(offset, cycle, n)  a pattern position, meaningful modulo n
//   v.observeBytes(p, size)
//   v.keep(x), v.keepBytes(p, size)   the rest: set up before each use, derived
//                                     from observed values, or samples and
//                                     levels already made
// The observed values come first, in a fixed order.
//
// Left out on purpose: each chip's voiceMask, the machine's voiceRings and
// its referenceChips switch, which are the listener's settings rather than
// state of the machine, so that a machine put back to an earlier state keeps
// hearing what its listener chose.
#pragma once

#include "machine/machine.h"

template <class M, class V>
void machine_VisitState(M& m, V& v) {
    auto& c = m.cpu;
    v.observe(c.A);
    v.observe(c.X);
    v.observe(c.Y);
    v.observe(c.S);
    v.observe(c.nSource);
    v.observeZero(c.zSource);
    v.observe(c.flagV);
    v.observe(c.flagB);
    v.observe(c.flagD);
    v.observe(c.flagI);
    v.observe(c.flagC);
    v.observe(c.PC);
    v.observeBytes(m.memory, sizeof m.memory);
    v.observe(m.vcount);
    v.observe(m.pendingStore.isSet);
    v.observe(m.tune.scanlineCount);
    v.observe(m.ring.writeIndex);
    v.observe(m.ring.readIndex);
    for (auto& p : m.chips) {
        v.observeBytes(p.audf, sizeof p.audf);
        v.observeBytes(p.audc, sizeof p.audc);
        v.observe(p.audctl);
        v.observe(p.irqen);
        v.observe(p.irqst);
        v.observe(p.irqPending);
        v.observe(p.timerFlag);
        v.observeBytes(p.reload, sizeof p.reload);
        v.observeBytes(p.counter, sizeof p.counter);
        v.observeBytes(p.outputRule, sizeof p.outputRule);
        v.observe(p.output.word);
        v.observe(p.audible.word);
        v.observe(p.volume.word);
        v.observe(p.volumeOnly.word);
        v.observe(p.highPass.word);
        v.observe(p.highPassLatch.word);
        v.observe(p.baseDivider);
        v.observe(p.poly17Mask);
        v.observe(p.cycle);
        v.observe(p.basePhase);
        v.observePhase(p.poly4Offset, p.cycle, 15u);
        v.observePhase(p.poly5Offset, p.cycle, 31u);
        v.observe(p.sampleAccumulator);
        v.observe(p.filterLevel);
    }

    v.keepBytes(m.fetchWord, sizeof m.fetchWord);
    v.keep(m.pendingStore.address);
    v.keep(m.pendingStore.value);
    v.keep(m.randomState);
    for (auto& p : m.chips) {
        v.keepBytes(p.ruleRoutine, sizeof p.ruleRoutine);
        // The filters of the per-voice outputs: nothing the emulated machine
        // itself sees.
        v.keepBytes(p.voiceFilterLevel, sizeof p.voiceFilterLevel);
    }
    v.keep(m.frame);
    v.keep(m.tune);
    v.keepBytes(m.held, sizeof m.held);
    v.keep(m.ring.step);
    // The entries, as far as the ring has storage; only the unread ones
    // are ever read again.
    v.keepBytes(m.ring.storage.get(), m.ring.capacity * sizeof(int16_t));
}
