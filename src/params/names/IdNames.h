#pragma once

// The symbolic name of a parameter or control id of this system's tree:
// -1 gives "ID_NONE", an id without a name "Unknown ID". The text lives as long
// as the program; never null.
const char* idName(int id);
