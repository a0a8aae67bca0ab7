// Puts a connection record's provider, specific options, address and login
// onto a universal connection, without connecting it.
#pragma once

#include "VelTypes.h"
#include "uni/UniConnection.h"

// The record is taken by value: the routine empties its own copy's server for
// Firebird. Options this routine does not name keep the value that an earlier
// call gave them.
void ConfigureUniConnection(TReaderConnection C, TUniConnection &Connection);
