// The window call queue of the Qt dialog: woken through Qt's event queue of
// the thread the queue object lives on.
#pragma once

#include "app/window_call_queue.h"

#include <QObject>

class CGuiCallQueue : public QObject, public CWindowCallQueue {
public:
  explicit CGuiCallQueue(QObject* pParent = nullptr) : QObject(pParent) {}

protected:
  bool IsWindowThread() const override;
  bool PostServe() override;
};
