#pragma once

#include "storage/stored_change.h"

namespace ordavo {

class Database;

// Whether the tables hold what `change` left (when it is to be taken back) or what it found (when
// it is to be done again): each file's length, and the bytes of every row it wrote or removed.
// The stamps say whether anything else in the files changed; this says that what the change
// touched is as it left it. Throws FileError.
bool holdsChange(const Database& database, const StoredChange& change, bool forward);

// Does a recorded change again (`forward`) or takes it back, through the crash-safe verbs it was
// made with, so that the tables become byte for byte what they were after it or before it: rows
// through one write batch (whole rows, durable together; a table that grew is cut back to its old
// length), a removed row by replacing the table with a copy that has the row at its place again.
// Call under the database lock, once holdsChange agrees. The header is never touched: an id once
// issued stays issued. The recorder is told of the writes as of any others. Throws FileError;
// `stored` is then set when the change was made all the same (see WriteBatch::commit).
void replayChange(Database& database, const StoredChange& change, bool forward, bool& stored);

}  // namespace ordavo
