#include "res/dialog_templates.h"
#include "res/texts.h"
#include "tests/ui/ui_rig.h"
#include "ui/about_dlg.h"
#include "ui/dialog_layout.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct AboutSeen {
  QString strMenuItem;
  QString strCaption;
  QString strTitle;
  bool bTitleReadOnly = false;
  bool bTitleFramed = true;
  QSize size;
  bool bIcon = false;
  bool bOkFocused = false;
};

// Right-clicks the dialog, chooses the About item and closes the box with OK.
AboutSeen OpenAboutFromContextMenu(CUpdaterDialog& dlg) {
  AboutSeen seen;
  auto pbMenu = WhenShown<QMenu>([&](QMenu* pMenu) {
    QAction* pItem = pMenu->actions().value(0);
    seen.strMenuItem = pItem ? pItem->text() : QString();
    if (pItem)
      QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
  });
  auto pbAbout = WhenShown<CAboutDlg>([&](CAboutDlg* pAbout) {
    seen.strCaption = pAbout->windowTitle();
    seen.strTitle = pAbout->m_editTitle->text();
    seen.bTitleReadOnly = pAbout->m_editTitle->isReadOnly();
    seen.bTitleFramed = pAbout->m_editTitle->hasFrame();
    seen.size = pAbout->size();
    seen.bIcon = !pAbout->windowIcon().isNull();
    QWidget* pFocus = pAbout->focusWidget();
    seen.bOkFocused = pFocus && qobject_cast<QPushButton*>(pFocus) &&
                      static_cast<QPushButton*>(pFocus)->text() == "OK";
    QTest::mouseClick(static_cast<QPushButton*>(pFocus), Qt::LeftButton);
  });
  // Through the window system, which turns the right click into the menu.
  QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pbMenu->Ran() && pbAbout->Ran(); }, 30000));
  return seen;
}

} // namespace

// Every copy, the second included, shows the plain title.
TEST(AboutDlg, ContextMenuOpensAboutBoxWithThePlainTitle) {
  for (int nInstanceNo : {1, 2}) {
    SCOPED_TRACE(nInstanceNo);
    CUiRig rig(nInstanceNo);
    const AboutSeen seen = OpenAboutFromContextMenu(rig.m_dlg);
    EXPECT_EQ(seen.strMenuItem, TEXT_ABOUTBOX);
    EXPECT_EQ(seen.strCaption, TEXT_ABOUT_CAPTION);
    EXPECT_EQ(seen.strTitle, TEXT_TITLE);
    EXPECT_TRUE(seen.bTitleReadOnly);
    EXPECT_FALSE(seen.bTitleFramed);
    EXPECT_TRUE(seen.bIcon);
    EXPECT_TRUE(seen.bOkFocused);
    const CDialogUnits units(DialogFont(ABOUT_DIALOG_TEMPLATE));
    EXPECT_EQ(seen.size, QSize(units.X(235), units.Y(60)));
    // The main dialog is as it was.
    EXPECT_TRUE(rig.m_dlg.isVisible());
    EXPECT_TRUE(rig.UpdateControlsEnabled(true));
  }
}
