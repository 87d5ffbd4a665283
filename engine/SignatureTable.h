#pragma once

#include "engine/SignatureRecord.h"

constexpr size_t SignatureRecordCount = 201;

// The records in table order, then one record with an empty name that ends
// the table.
extern const SignatureRecord SignatureTable[SignatureRecordCount + 1];
