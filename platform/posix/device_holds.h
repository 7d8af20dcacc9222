// What this process keeps for each device while it holds it: made at the
// first hold, ended at the last release, the holds between them counted.
// Several parts of the process (an input and an output on one terminal,
// two backends) share one device this way.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

template <class TValue> class CDeviceHolds {
public:
  // Holds nDevice. At its first hold fnFirst(TValue&) makes the value and
  // returns 0, or a negative errno, and then nothing is held. Returns that
  // result; 0 for a device already held.
  template <class FnFirst> int Hold(dev_t nDevice, FnFirst fnFirst) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (CEntry& entry : m_entries)
      if (entry.nDevice == nDevice) {
        ++entry.nHolds;
        return 0;
      }
    CEntry entry{nDevice, 1, {}};
    if (const int nResult = fnFirst(entry.value); nResult != 0)
      return nResult;
    // Kept in place once made: a device held and released for every
    // message allocates nothing after the first.
    m_entries.push_back(entry);
    return 0;
  }
  // Releases one hold of nDevice; at its last, fnLast(TValue&) ends the value.
  template <class FnLast> void Release(dev_t nDevice, FnLast fnLast) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_entries[i].nDevice == nDevice && --m_entries[i].nHolds == 0) {
        fnLast(m_entries[i].value);
        m_entries[i] = m_entries.back();
        m_entries.pop_back();
        return;
      }
  }

private:
  struct CEntry {
    dev_t nDevice;
    int nHolds;
    TValue value;
  };
  std::mutex m_lock;
  std::vector<CEntry> m_entries;
};
