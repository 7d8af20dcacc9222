/*
 * Wakes the owning thread by a queued invocation, which Qt drops if the object dies first.
 */
#include "ui/gui_call_queue.h"

#include <QThread>

bool CGuiCallQueue::IsWindowThread() const { return QThread::currentThread() == thread(); }

bool CGuiCallQueue::PostServe() {
  return QMetaObject::invokeMethod(
      this, [this] { ServePending(); }, Qt::QueuedConnection);
}
