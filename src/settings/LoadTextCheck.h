#pragma once

class Param;

// How a settings-file text fares with the parameter it is stored for.
enum class LoadTextVerdict {
  kTaken,          // set as written
  kOutOfRange,     // a number the parameter clamps
  kNotANumber,     // not a decimal number of its own: the parameter keeps its value
  kUnknownChoice,  // names no entry of a fixed choice list: the parameter keeps its value
};

// Decides before the text is set. Integers, floats, switches and display
// windows need a whole finite number (blanks around it allowed); integers and
// floats outside [minimum, maximum] are out of range. A choice of a fixed list
// must name one of its entries; a list built at run time (sound cards,
// interfaces) keeps what it does not know. Texts are always taken.
LoadTextVerdict checkLoadText(const Param& p, const char* text);
