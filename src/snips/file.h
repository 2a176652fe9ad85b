// Reading and writing the content file at an OS path.
#pragma once

#include <string>

#include "snips/store.h"

namespace plim::snips {

// Reads and decodes the content file: "snips must be a regular file", "snip file changed",
// or the decoding errors (a file over 5 MiB: "snips.json exceeds 5 MiB"). The index check's
// error is returned as an error.
Result<Store> ReadFile(const std::string& path);

// Encodes, decodes again (full check) and atomically replaces the file: "content must be a
// regular file" when the target exists and is not one. Nothing is written on any error.
Status WriteFile(const std::string& path, const Store& store);

}  // namespace plim::snips
