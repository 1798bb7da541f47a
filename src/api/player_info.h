/* SPDX-License-Identifier: MIT */
// The public description of a tune, built from a parsed tune.
#pragma once

#include "api/tags.h"
#include "tune/tune.h"
#include "velmo/velmo.h"

// A velmo_info with the storage of its tags, in one standard-layout record:
// the record's address is its info's address.
struct InfoRecord {
    velmo_info info;
    velmo_tag* tags;
    char* strings;
    int64_t* stated;  // info.songs entries
    DecodedTags decoded;
};

velmo_status api_StatusOf(TuneStatus status);
// The phrase of a public status that is a start problem of a tune, or null.
const char* api_TuneStatusText(velmo_status status);
// Fills the record from the tune; false when memory runs out (the record is
// then empty). Frees what the record held before.
bool api_BuildInfo(InfoRecord& record, const Tune& tune, TuneStatus problem);
void api_FreeInfo(InfoRecord& record);
// Song `song`'s stated length in ms from the tune's TIME lines, or -1.
int64_t api_StatedMs(const Tune& tune, int32_t song);
