// What the kernel counts of a thread's reads, for the tests that bound what a run reads.
#pragma once

#include <fstream>
#include <string>

// The bytes this thread's reads have got so far; -1 where the kernel does not count them.
inline long long bytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}
