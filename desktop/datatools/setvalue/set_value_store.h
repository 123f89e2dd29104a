#pragma once

#include "desktop/datatools/setvalue/set_value_entry.h"
#include "desktop/datatools/setvalue/set_value_tag.h"

class TVardelDatabase;

// Stores a checked entry: for a product state first the density tag (its value, or its
// conversion rewritten, and the product comment), then the tag's value with its
// dependants and the comment. All in one transaction: false with the connection's
// LastError, and then nothing has changed.
bool StoreSetValue(TVardelDatabase* database, const TSetValueTag& tag, const TSetValueEntry& entry);
