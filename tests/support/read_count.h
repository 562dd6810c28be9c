// What the kernel counts of reads, for the tests that bound what a run reads.
#pragma once

#include <fstream>
#include <string>

// The bytes that the reads counted in `ioFile` (a /proc io file) have got so far; -1
// where the kernel does not count them.
inline long long bytesReadIn(const char* ioFile) {
  std::ifstream io(ioFile);
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

inline long long bytesReadByThisThread() { return bytesReadIn("/proc/thread-self/io"); }
inline long long bytesReadByThisProcess() { return bytesReadIn("/proc/self/io"); }
