#pragma once

class ReplySink;

// The log-file list ("/log/") and viewer ("/log/<name>"). Both take the log
// folder as a copy made under the request mutex and run without it.

// The list body (the caller sends the head): every entry of folder whose name
// begins with "tessaryn" in any letter case, folders left out, newest first
// (descending byte order), each an HTML-escaped relative link.
void writeLogFileListing(ReplySink& out, const char* folder);

// The viewer page with its no-cache head: the escaped name, then every line of
// the file escaped and coloured by its level column, cut into pieces of 256
// characters. A name that leaves the folder, or a file that is missing or no
// regular file, gives the not-found line.
void writeLogFilePage(ReplySink& out, const char* folder, const char* name);
