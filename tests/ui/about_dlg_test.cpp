#include "app/build_identity.h"
#include "app/firmware_choice.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_file.h"
#include "protocol/firmware_image.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "tests/ui/ui_rig.h"
#include "ui/about_dlg.h"
#include "ui/dialog_layout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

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
  QString strVersionLine;
};

// Closes the About box with OK once it shows, noting what it shows.
std::unique_ptr<CWhenShown> WhenAboutShown(AboutSeen& seen) {
  return WhenShown<CAboutDlg>([&seen](CAboutDlg* pAbout) {
    seen.strCaption = pAbout->windowTitle();
    seen.strTitle = pAbout->m_editTitle->text();
    seen.bTitleReadOnly = pAbout->m_editTitle->isReadOnly();
    seen.bTitleFramed = pAbout->m_editTitle->hasFrame();
    seen.size = pAbout->size();
    seen.bIcon = !pAbout->windowIcon().isNull();
    seen.strVersionLine = pAbout->m_labelVersion->text();
    QWidget* pFocus = pAbout->focusWidget();
    seen.bOkFocused = pFocus && qobject_cast<QPushButton*>(pFocus) &&
                      static_cast<QPushButton*>(pFocus)->text() == "OK";
    QTest::mouseClick(static_cast<QPushButton*>(pFocus), Qt::LeftButton);
  });
}

// Right-clicks the dialog at a point, chooses the About item of the menu
// that opens and closes the box with OK.
AboutSeen OpenAboutFromContextMenu(CUpdaterDialog& dlg, QPoint at = QPoint(5, 5)) {
  AboutSeen seen;
  auto pbMenu = WhenShown<QMenu>([&](QMenu* pMenu) {
    QAction* pItem = nullptr;
    for (QAction* pAction : pMenu->actions())
      if (pAction->text() == TEXT_ABOUTBOX)
        pItem = pAction;
    seen.strMenuItem = pItem ? pItem->text() : QString();
    if (pItem)
      QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
    else
      pMenu->close();
  });
  auto pbAbout = WhenAboutShown(seen);
  // Through the window system, which turns the right click into the menu.
  QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, {}, at);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pbMenu->Ran() && pbAbout->Ran(); }, 30000));
  return seen;
}


// With a firmware file the line names it and its CRC-32, in its one row:
// a long name loses its middle there; the text under it holds it whole.
TEST(AboutDlg, FirmwareFileIsShown) {
  std::vector<uint8_t> bytes(IMAGE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 11 + 5);
  const std::string strPath =
      "/some/folder/Korvex System Firmware Ver 1.12 - release for all units (final).bin";
  CFirmwareFile file;
  std::string strError;
  ASSERT_EQ(file.Take(strPath, bytes.data(), bytes.size(), strError), FirmwareFileFault::None);
  const auto pImage = std::make_shared<const CFirmwareImage>(std::move(file));
  SetProgramFirmware(pImage);
  CAboutDlg about;
  const QString strLine = about.m_labelVersion->text();
  const std::string strImage = about.m_textImage->toPlainText().toStdString();
  SetProgramFirmware(nullptr);
  char szCrc[16];
  std::snprintf(szCrc, sizeof szCrc, "%08X", pImage->Crc32());
  EXPECT_LE(QFontMetrics(about.m_labelVersion->font()).horizontalAdvance(strLine),
            about.m_labelVersion->contentsRect().width())
      << strLine.toStdString();
  EXPECT_TRUE(strLine.startsWith(QString("Version ") + KORVEX_VERSION + ", image Korvex"))
      << strLine.toStdString();
  EXPECT_TRUE(strLine.endsWith(QString(", CRC-32 ") + szCrc)) << strLine.toStdString();
  EXPECT_TRUE(strLine.contains(QString::fromUtf8("\xE2\x80\xA6"))) << strLine.toStdString();
  EXPECT_EQ(strImage, "Image: " + strPath + ", 327680 bytes, CRC-32 " + std::string(szCrc) +
                          ", SHA-256 " + pImage->Sha256());
  EXPECT_EQ(CAboutDlg().m_textImage->toPlainText().toStdString(), "") << "the built-in image again";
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
    const CDialogUnits units(DialogFont(DESKTOP_ABOUT_DIALOG_TEMPLATE));
    EXPECT_EQ(seen.size, QSize(units.X(235), units.Y(DESKTOP_ABOUT_CY)));
    EXPECT_EQ(seen.strVersionLine.toStdString(), AboutVersionLine());
    EXPECT_EQ(seen.strVersionLine.startsWith("Version "), true);
    // The main dialog is as it was.
    EXPECT_TRUE(rig.m_dlg.isVisible());
    EXPECT_TRUE(rig.UpdateControlsEnabled(true));
  }
}

// Every control's right click reaches the About item (the status line's own
// menu carries it beside its editing items), and so does F1.
TEST(AboutDlg, EveryControlAndF1OpenIt) {
  CUiRig rig;
  for (int nId : {IDC_MIDI_IN, IDC_MIDI_OUT, IDC_PROGRESS, IDC_STATUS, IDC_RESCAN, IDOK, IDCANCEL}) {
    SCOPED_TRACE(nId);
    QWidget* pControl = rig.m_dlg.Control(nId);
    const QPoint at = pControl->mapTo(&rig.m_dlg, pControl->rect().center());
    EXPECT_EQ(OpenAboutFromContextMenu(rig.m_dlg, at).strMenuItem, TEXT_ABOUTBOX);
  }
  AboutSeen seen;
  auto pbAbout = WhenAboutShown(seen);
  QTest::keyClick(rig.Button(IDOK), Qt::Key_F1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pbAbout->Ran(); }, 30000));
  EXPECT_EQ(seen.strTitle, TEXT_TITLE);
  EXPECT_TRUE(rig.m_dlg.isVisible());
}

TEST(AboutDlg, VersionLineNamesTheImage) {
  const std::string strLine = AboutVersionLine();
  if (ProgramFirmware()->IsPlaceholder()) {
    EXPECT_NE(strLine.find("image: placeholder"), std::string::npos) << strLine;
  } else {
    char szCrc[16];
    std::snprintf(szCrc, sizeof szCrc, "%08X", ~Crc32NoFinal(LocateFirmwareImage(), IMAGE_SIZE));
    EXPECT_NE(strLine.find(std::string("CRC-32 ") + szCrc), std::string::npos) << strLine;
  }
}
