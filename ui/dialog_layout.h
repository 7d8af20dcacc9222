// Dialog templates as Qt widgets: dialog units converted with the metrics of
// the dialog font, controls created in template order.
#pragma once

#include "res/dialog_templates.h"

#include <QFont>
#include <QRect>

#include <vector>

class QDialog;
class QWidget;

// The template's font, or the application's font when that face is missing.
QFont DialogFont(const DialogTemplate& dialogTemplate);

// Dialog units of one font: x units are a quarter of its average character
// width, y units an eighth of its character height.
class CDialogUnits {
public:
  explicit CDialogUnits(const QFont& font);
  int X(int nUnits) const;
  int Y(int nUnits) const;
  // Both corners are converted, so controls that touch in units touch in
  // pixels.
  QRect Rect(int x, int y, int cx, int cy) const;
  int AverageCharWidth() const { return m_nAverageCharWidth; }
  int CharHeight() const { return m_nCharHeight; }

private:
  int m_nAverageCharWidth;
  int m_nCharHeight;
};

// Gives dialog a fixed frame with the template's font and client size and creates its
// controls in template order, which is the tab order; returns them in that
// order. Buttons carry their text; pictures are empty labels.
std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate);

// The first of BuildDialog's controls with this id and kind; nullptr when none.
QWidget* FindControl(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls,
                     int nId, DialogControlKind kind);
