#pragma once

// The symbolic name of a parameter or control id: -1 gives "ID_NONE", an id
// without a name "Unknown ID". The text lives as long as the program and is
// never null. No state, no allocation: safe on any thread.
const char* idName(int id);
