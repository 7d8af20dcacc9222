// The trace file, opened so that nobody else's file is emptied or written
// through it: no link is followed, an existing file is emptied only when it
// is the running user's, and in a folder where every user may make files
// (and the sticky bit keeps them apart) another user's file is refused.
#pragma once

#include <string>

struct CTraceFile {
  int fd = -1;
  bool bEmptiable = false; // a regular file of the running user's
};

// Opens strPath for writing without emptying it and without waiting (a
// fifo that nobody reads is refused). False, with strError saying why,
// when it cannot be used.
bool OpenTraceFile(const std::string& strPath, CTraceFile& file, std::string& strError);
