#pragma once

// A fingerprint of a database's catalogue read straight from its system tables: every user
// object with what defines it, its stored texts byte for byte (a carriage return shows as
// "\r") and its description. Names the server generated (INTEG_n, RDB$PRIMARYn,
// RDB$FOREIGNn, RDB$n, CHECK_n) are written as their kind with "#", and objects so named
// are keyed by what they are on (table and columns), so that two databases built in another
// order compare equal. Ids, owners and statistics are left out.

#include <map>
#include <string>

namespace fb {
class Attachment;
}

namespace ddltest {

// Keys such as "view V_ITEMS" or "column ITEMS.NAME", each with one line of text.
using Fingerprint = std::map<std::string, std::string>;

Fingerprint catalogueFingerprint(fb::Attachment& attachment);

// The entries that differ, for failure messages ("" when none).
std::string fingerprintDifferences(const Fingerprint& expected, const Fingerprint& actual);

// A name the server made, as the fingerprint writes it ("INTEG_#"), or the name as it is.
std::string generatedNameKind(const std::string& name);

} // namespace ddltest
