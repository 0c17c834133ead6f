/*
 * Defines the program's fixed choice tables. Each entry pairs the integer a parameter holds with
 * the short word the settings file stores and the long text the web interface shows. Every entry
 * uses the three-argument ChoiceEntry constructor, so each keeps headerLevel 0 and available true.
 * The array sizes must match the extern declarations, because each table's first entry and length
 * are handed to its choice parameter.
 */
#include "params/ChoiceTables.h"

// Value and short text agree numerically; these five entries are also the first five of
// bitrateTableV2, in the same order.
const ChoiceEntry bitrateTableV1[5] = {
    {320, "320", "320 kbit/s (standard)"},
    {340, "340", "340 kbit/s"},
    {360, "360", "360 kbit/s"},
    {384, "384", "384 kbit/s"},
    {400, "400", "400 kbit/s"},
};

// Extends bitrateTableV1 with 448 to 800; the long texts mark 640 and above as needing version 4
// or later.
const ChoiceEntry bitrateTableV2[12] = {
    {320, "320", "320 kbit/s (standard)"},
    {340, "340", "340 kbit/s"},
    {360, "360", "360 kbit/s"},
    {384, "384", "384 kbit/s"},
    {400, "400", "400 kbit/s"},
    {448, "448", "448 kbit/s"},
    {512, "512", "512 kbit/s"},
    {576, "576", "576 kbit/s"},
    {640, "640", "640 kbit/s (Version 4+)"},
    {704, "704", "704 kbit/s (Version 4+)"},
    {768, "768", "768 kbit/s (Version 4+)"},
    {800, "800", "800 kbit/s (Version 4+)"},
};

// Starts below 320, at 176; the long texts describe 320 as the lowest rate compatible with
// non-Tessaryn+ decoders.
const ChoiceEntry bitrateTablePlus[14] = {
    {176, "176", "176 kbit/s (low quality, may exceed ITU-R.1268), requires decoder support"},
    {192, "192", "192 kbit/s (medium quality, may exceed ITU-R.1268), requires decoder support"},
    {224, "224", "224 kbit/s (medium quality, may exceed ITU-R.1268), requires decoder support"},
    {256, "256", "256 kbit/s (may exceed ITU-R.1268), requires decoder support"},
    {288, "288", "288 kbit/s (may exceed ITU-R.1268), requires decoder support"},
    {320, "320", "320 kbit/s (may exceed ITU-R.1268), compatible with non-Tessaryn+ decoders"},
    {384, "384", "384 kbit/s, compatible with non-Tessaryn+ decoders"},
    {448, "448", "448 kbit/s, compatible with non-Tessaryn+ decoders"},
    {512, "512", "512 kbit/s, compatible with non-Tessaryn+ decoders"},
    {576, "576", "576 kbit/s, compatible with non-Tessaryn+ decoders"},
    {640, "640", "640 kbit/s, compatible with non-Tessaryn+ decoders"},
    {704, "704", "704 kbit/s, compatible with non-Tessaryn+ decoders"},
    {768, "768", "768 kbit/s, compatible with non-Tessaryn+ decoders"},
    {800, "800", "800 kbit/s, compatible with non-Tessaryn+ decoders"},
};

// Value 0 ("Follow main") comes first; the other 14 entries repeat the values of bitrateTablePlus
// in the same order.
const ChoiceEntry vbrMaxBitrateTable[15] = {
    {0, "0", "Follow main"},
    {176, "176", "176 kbit/s (low quality)"},
    {192, "192", "192 kbit/s (medium quality)"},
    {224, "224", "224 kbit/s (medium quality)"},
    {256, "256", "256 kbit/s"},
    {288, "288", "288 kbit/s"},
    {320, "320", "320 kbit/s"},
    {384, "384", "384 kbit/s"},
    {448, "448", "448 kbit/s"},
    {512, "512", "512 kbit/s"},
    {576, "576", "576 kbit/s"},
    {640, "640", "640 kbit/s"},
    {704, "704", "704 kbit/s"},
    {768, "768", "768 kbit/s"},
    {800, "800", "800 kbit/s"},
};

// Value and short text differ here: the settings file stores "-48 dB" while the parameter receives
// 256. Values fall from 256 to 1 as the label drops from -48 to -96 dB.
const ChoiceEntry vbrNoiseTable[17] = {
    {256, "-48 dB", "-48 dB (8 bits, cassette tape without noise reduction)"},
    {192, "-51 dB", "-51 dB"},
    {128, "-54 dB", "-54 dB (9 bits)"},
    {96, "-57 dB", "-57 dB"},
    {80, "-58 dB", "-58 dB (cassette tape with Dolby B noise reduction)"},
    {64, "-60 dB", "-60 dB (10 bits, LP)"},
    {48, "-63 dB", "-63 dB (cassette tape with Dolby C noise reduction)"},
    {32, "-66 dB", "-66 dB (11 bits)"},
    {24, "-69 dB", "-69 dB"},
    {16, "-72 dB", "-72 dB (12 bits)"},
    {12, "-75 dB", "-75 dB"},
    {8, "-78 dB", "-78 dB (13 bits)"},
    {6, "-81 dB", "-81 dB"},
    {4, "-84 dB", "-84 dB (14 bits)"},
    {3, "-86 dB", "-86 dB"},
    {2, "-90 dB", "-90 dB (15 bits)"},
    {1, "-96 dB", "-96 dB (16 bits, CD)"},
};

// Each value is one less than its short text, so "4" is held as 3; layoutGuiPages requires a value
// of 3 or more to enable Plus.
const ChoiceEntry streamVersionTable[4] = {
    {0, "1", "1"},
    {1, "2", "2"},
    {2, "3", "3"},
    {3, "4", "4"},
};

// Value -1 ("Other input") comes first; each COMn entry holds n, so value and port number agree.
const ChoiceEntry nmeaDeviceTable[16] = {
    {-1, "Other input", "Custom input"},
    {1, "COM1", "COM1"},
    {2, "COM2", "COM2"},
    {3, "COM3", "COM3"},
    {4, "COM4", "COM4"},
    {5, "COM5", "COM5"},
    {6, "COM6", "COM6"},
    {7, "COM7", "COM7"},
    {8, "COM8", "COM8"},
    {9, "COM9", "COM9"},
    {10, "COM10", "COM10"},
    {11, "COM11", "COM11"},
    {12, "COM12", "COM12"},
    {13, "COM13", "COM13"},
    {14, "COM14", "COM14"},
    {15, "COM15", "COM15"},
};

// Each value equals its short text read as a number, for example 115200 for "115200".
const ChoiceEntry baudRateTable[11] = {
    {2400, "2400", "2400"},
    {4800, "4800", "4800"},
    {9600, "9600", "9600"},
    {14400, "14400", "14400"},
    {19200, "19200", "19200"},
    {38400, "38400", "38400"},
    {56000, "56000", "56000"},
    {57600, "57600", "57600"},
    {115200, "115200", "115200"},
    {128000, "128000", "128000"},
    {256000, "256000", "256000"},
};

