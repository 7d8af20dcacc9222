// The firmware file chosen in the dialog: "Firmware file..." and a drop on
// the dialog take it with the checks of --firmware, show what it is, and
// Execute sends it; a refusal says what is wrong and leaves the image as it
// was.
#include "app/build_identity.h"
#include "app/desktop_dialog.h"
#include "app/firmware_choice.h"
#include "protocol/firmware_image.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_rig.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

constexpr int WAIT_MS = 30000;

// Bytes of the image's size unlike the built-in image's.
std::vector<uint8_t> FirmwareBytes() {
  std::vector<uint8_t> bytes(IMAGE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return bytes;
}

void WriteFile(const std::string& strPath, const std::vector<uint8_t>& bytes) {
  std::ofstream(strPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test starts, and leaves the program, with the built-in image.
class DialogFirmwareFile : public testing::Test {
protected:
  void TearDown() override { SetProgramFirmware(nullptr); }

  static QString Info(const CUiRig& rig) {
    return qobject_cast<QPlainTextEdit*>(rig.m_dlg.Control(IDC_FIRMWARE_INFO))->toPlainText();
  }

  // Drops the files on the dialog; false when the dialog would not take
  // the drag. A box that the drop opens is answered and its text kept.
  static bool Drop(CUiRig& rig, const QStringList& paths, QString* pBoxText = nullptr) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& strPath : paths)
      urls << QUrl::fromLocalFile(strPath);
    data.setUrls(urls);
    const QPoint at = rig.m_dlg.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&rig.m_dlg, &enter);
    if (!enter.isAccepted())
      return false;
    auto pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
      if (pBoxText)
        *pBoxText = pBox->text();
      ClickOk(pBox);
    });
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&rig.m_dlg, &drop);
    return drop.isAccepted();
  }

  CTempDir m_dir;
};

} // namespace

TEST_F(DialogFirmwareFile, ChosenWithTheButtonIsShownAndIsWhatExecuteSends) {
  const std::vector<uint8_t> bytes = FirmwareBytes();
  const std::string strPath = m_dir.Path("korvex-1.12.bin");
  WriteFile(strPath, bytes);
  CUiRig rig;
  EXPECT_EQ(Info(rig).toStdString(), FirmwareInfoText(*CFirmwareImage::Embedded()));

  QString strCaption;
  auto pbChooser = WhenShown<QFileDialog>([&](QFileDialog* pChooser) {
    strCaption = pChooser->windowTitle();
    // As the owner types the path and presses Enter.
    auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    pName->setText(QString::fromStdString(strPath));
    QTest::keyClick(pName, Qt::Key_Return);
    if (pChooser->isVisible()) // not taken: the test fails below, without hanging
      static_cast<QDialog*>(pChooser)->reject();
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(rig.m_dlg.Control(IDC_FIRMWARE_FILE)),
                    Qt::LeftButton);
  ASSERT_TRUE(pbChooser->Ran());
  EXPECT_EQ(strCaption, TEXT_FIRMWARE_CHOOSER_CAPTION);
  // Before Execute: the file's name, size and SHA-256.
  const std::shared_ptr<const CFirmwareImage> pImage = rig.m_pHub->Firmware();
  ASSERT_TRUE(pImage->IsFile());
  EXPECT_EQ(Info(rig).toStdString(),
            "Firmware file: korvex-1.12.bin, 327680 bytes\nSHA-256 " + pImage->Sha256());
  EXPECT_EQ(AboutImageDetails(), "Image: " + pImage->Summary()) << "the About box names it";
  // The file changes on disk; what was read is what is sent.
  WriteFile(strPath, std::vector<uint8_t>(IMAGE_SIZE, 0x55));

  QTest::mouseClick(qobject_cast<QPushButton*>(rig.m_dlg.Control(IDOK)), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return rig.Status()->text() == TEXT_UPDATE_COMPLETED; }, WAIT_MS));
  EXPECT_TRUE(rig.m_sim.Flash() == bytes);
}

TEST_F(DialogFirmwareFile, DropTakesAFileAndRefusesWhatIsNoFirmwareFile) {
  const std::vector<uint8_t> bytes = FirmwareBytes();
  const std::string strGood = m_dir.Path("good.bin");
  WriteFile(strGood, bytes);
  const std::string strShort = m_dir.Path("short.bin");
  WriteFile(strShort, std::vector<uint8_t>(1000, 1));
  CUiRig rig;
  const QString strBuiltIn = Info(rig);

  EXPECT_FALSE(Drop(rig, {QString::fromStdString(strGood), QString::fromStdString(strShort)}))
      << "two files at once are not taken";
  EXPECT_TRUE(Drop(rig, {QString::fromStdString(strGood)}));
  const QString strGoodInfo = Info(rig);
  EXPECT_NE(strGoodInfo, strBuiltIn);
  EXPECT_TRUE(strGoodInfo.contains(QString::fromStdString(rig.m_pHub->Firmware()->Sha256())));

  // Each refusal says what is wrong; the file in use stays, and is shown.
  const struct {
    std::string strPath;
    std::string strText;
  } refusals[] = {
      {strShort, "The firmware file \"" + strShort + "\" is 1000 bytes; a firmware image is "
                 "exactly 327680 bytes."},
      {m_dir.Root(), "The firmware file \"" + m_dir.Root() + "\" is a folder, not a file."},
      {m_dir.Path("none.bin"), "The firmware file \"" + m_dir.Path("none.bin") + "\" does not exist."},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.strPath);
    QString strBox;
    EXPECT_TRUE(Drop(rig, {QString::fromStdString(refusal.strPath)}, &strBox));
    EXPECT_EQ(strBox.toStdString(), refusal.strText);
    EXPECT_EQ(Info(rig), strGoodInfo);
    EXPECT_EQ(rig.m_pHub->Firmware()->Name(), strGood);
  }
}

// While an update runs the button is disabled and a drop is refused.
TEST_F(DialogFirmwareFile, NotChangedWhileAnUpdateRuns) {
  const std::string strGood = m_dir.Path("good.bin");
  WriteFile(strGood, FirmwareBytes());
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true;
  CUiRig rig(1, options);
  QWidget* pButton = rig.m_dlg.Control(IDC_FIRMWARE_FILE);
  QTest::mouseClick(qobject_cast<QPushButton*>(rig.m_dlg.Control(IDOK)), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Status()->text() == TEXT_ERASING; }, WAIT_MS));
  EXPECT_FALSE(pButton->isEnabled());
  const QString strInfo = Info(rig);
  QString strBox;
  EXPECT_TRUE(Drop(rig, {QString::fromStdString(strGood)}, &strBox));
  EXPECT_EQ(strBox, TEXT_IN_PROGRESS);
  EXPECT_EQ(Info(rig), strInfo);
  EXPECT_FALSE(rig.m_pHub->Firmware()->IsFile());
}

// With the built-in placeholder a port that may be a real device's is
// refused with the dialogs' own advice: choose the firmware file.
TEST_F(DialogFirmwareFile, PlaceholderRefusalSaysToChooseTheFile) {
  if (!CFirmwareImage::Embedded()->IsPlaceholder())
    GTEST_SKIP() << "a build with a firmware image";
  CUiRig rig;
  int nInDevice = -1, nOutDevice = -1;
  rig.m_platform.AddPortPath("/dev/null", &nInDevice, &nOutDevice);
  rig.m_pHub->PinPorts(nInDevice, nOutDevice);
  QTest::mouseClick(rig.Button(IDC_RESCAN), Qt::LeftButton);
  QString strBox;
  auto pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
    strBox = pBox->text();
    ClickOk(pBox);
  });
  QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pbBox->Ran(); }, WAIT_MS));
  EXPECT_EQ(strBox, TEXT_PLACEHOLDER_IMAGE_DIALOG);
  EXPECT_TRUE(rig.m_sim.Received().empty());
}
