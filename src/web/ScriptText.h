#pragma once

#include <cstddef>

// Bounded text routines of the page and script writers. Texts are single
// bytes; nothing here allocates.

// Escaped copy of source for a double- or single-quoted script string: quotes,
// apostrophes and backslashes get a backslash, LF and CR become \n and \r, every other byte stays. At most
// size characters are written, then a NUL (destination holds size + 1 bytes);
// an escape pair that does not fit whole is left out whole, so the copy never
// ends in a lone backslash. size <= 0 gives the empty text.
void escapeJsText(const char* source, char* destination, int size) noexcept;

// The escape of every text the classic pages put into markup or a script
// string: quote, apostrophe, & < > and backslash as &#34; &#39; &amp; &lt; &gt;
// &#92;, LF and CR as backslash-n and backslash-r; other bytes unchanged. Cut as escapeJsText: a sequence fits whole or not
// at all. No value can end a script element or a string.
void escapeClassicText(const char* source, char* destination, int size) noexcept;

// HTML escape of log lines and file names: & < > " ' as &amp; &lt; &gt; &quot;
// &#39;. Cut as escapeJsText.
void escapeHtmlText(const char* source, std::size_t sourceLength, char* destination, int size) noexcept;

// Appends text to the NUL-terminated content of buffer (size bytes): the
// result holds at most size - 1 characters and always ends in a NUL.
void appendBounded(char* buffer, const char* text, std::size_t size) noexcept;
