// SHA-256 and firmware files given by the owner: read once, checked, kept.
#include "protocol/block_codec.h"
#include "protocol/firmware_file.h"
#include "protocol/firmware_image.h"
#include "protocol/sha256.h"
#include "res/firmware_image_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t nCount, uint8_t bySeed) {
  std::vector<uint8_t> bytes(nCount);
  for (size_t i = 0; i < nCount; ++i)
    bytes[i] = uint8_t(i * 7 + bySeed);
  return bytes;
}

TEST(Sha256, KnownDigests) {
  const std::string strAbc = "abc";
  const std::string str448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string strMillion(1000000, 'a');
  const auto Digest = [](const std::string& s) {
    return Sha256Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(Sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest(strAbc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Digest(str448), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Digest(strMillion), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The lengths about the padding's edges: the length field fits after the
// last bytes' block (55), needs a block of its own (56, 63), or follows
// whole blocks (64, 120).
TEST(Sha256, LengthsAboutThePadding) {
  const struct {
    size_t n;
    const char* pszDigest;
  } cases[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Pattern(c.n, 3);
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), c.pszDigest) << c.n;
  }
}

// The build hashes the embedded image with CMake's SHA-256; ours agrees.
TEST(Sha256, AgreesWithTheBuildOnTheEmbeddedImage) {
  EXPECT_EQ(Sha256Hex(LocateFirmwareImage(), IMAGE_SIZE), g_pszFirmwareImageSha256);
}

class FirmwareFileTest : public ::testing::Test {
protected:
  FirmwareFileTest() {
    std::random_device random;
    m_dir = fs::temp_directory_path() / ("korvex-firmware-" + std::to_string(random()));
    fs::create_directories(m_dir);
  }
  ~FirmwareFileTest() override {
    std::error_code error;
    fs::remove_all(m_dir, error);
  }
  std::string Write(const std::string& strName, const std::vector<uint8_t>& bytes) {
    std::ofstream(m_dir / FromUtf8(strName), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return Path(strName);
  }
  // The path in UTF-8, as the reader takes it on every system.
  std::string Path(const std::string& strName) const {
    const std::u8string strPath = (m_dir / FromUtf8(strName)).u8string();
    return std::string(strPath.begin(), strPath.end());
  }
  static fs::path FromUtf8(const std::string& strName) {
    return fs::path(std::u8string(strName.begin(), strName.end()));
  }

  fs::path m_dir;
};

// Names beyond ASCII, which Windows opens by their wide paths.
constexpr char FOLDER_BEYOND_ASCII[] = "é/日本";

TEST_F(FirmwareFileTest, EachBadFileIsNamedWithWhatIsWrong) {
  fs::create_directories(m_dir / "folder");
  fs::create_directories(m_dir / FromUtf8(FOLDER_BEYOND_ASCII));
  const std::string strBeyond = std::string(FOLDER_BEYOND_ASCII) + "/";
  const struct {
    std::string strPath;
    FirmwareFileFault fault;
    const char* pszWhat;
  } cases[] = {
      {Path("absent.bin"), FirmwareFileFault::Missing, "does not exist"},
      {Path("absent/korvex.bin"), FirmwareFileFault::Missing, "does not exist"},
      {Write("empty.bin", {}), FirmwareFileFault::WrongSize, " is 0 bytes; a firmware image is exactly 327680 bytes"},
      {Write("short.bin", Pattern(IMAGE_SIZE - 1, 1)), FirmwareFileFault::WrongSize, " is 327679 bytes"},
      {Write("long.bin", Pattern(IMAGE_SIZE + 1, 1)), FirmwareFileFault::WrongSize, " is 327681 bytes"},
      {Path("folder"), FirmwareFileFault::Directory, "is a folder, not a file"},
      {Path(FOLDER_BEYOND_ASCII), FirmwareFileFault::Directory, "is a folder, not a file"},
      {Path(strBeyond + "absent.bin"), FirmwareFileFault::Missing, "does not exist"},
      {Write(strBeyond + "短い.bin", Pattern(100, 1)), FirmwareFileFault::WrongSize, " is 100 bytes"},
#if defined(_WIN32)
      {"NUL", FirmwareFileFault::Device, "is a device, not a file"},
#else
      {"/dev/null", FirmwareFileFault::Device, "is a device, not a file"},
#endif
  };
  for (const auto& c : cases) {
    CFirmwareFile file;
    std::string strError;
    EXPECT_EQ(file.Read(c.strPath, strError), c.fault) << c.strPath;
    EXPECT_NE(strError.find("\"" + c.strPath + "\""), std::string::npos) << strError;
    EXPECT_NE(strError.find(c.pszWhat), std::string::npos) << strError;
    EXPECT_FALSE(file.IsLoaded()) << c.strPath;
    EXPECT_EQ(file.Bytes(), nullptr) << c.strPath;
  }
}

#if !defined(_WIN32)
// Nobody writes to the fifo: it is refused at once, never waited on.
TEST_F(FirmwareFileTest, FifoIsRefusedWithoutWaiting) {
  const std::string strFifo = Path("fifo");
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
  CFirmwareFile file;
  std::string strError;
  EXPECT_EQ(file.Read(strFifo, strError), FirmwareFileFault::Fifo);
  EXPECT_EQ(strError, "The firmware file \"" + strFifo + "\" is a named pipe (fifo), not a file.");
}

// Permissions do not hold root back, a loop of links holds back everyone.
TEST_F(FirmwareFileTest, UnreadableFile) {
  const std::string strLoop = Path("loop.bin");
  ASSERT_EQ(symlink(strLoop.c_str(), strLoop.c_str()), 0);
  std::vector<std::string> paths = {strLoop};
  if (geteuid() != 0) {
    paths.push_back(Write("locked.bin", Pattern(IMAGE_SIZE, 1)));
    ASSERT_EQ(chmod(paths.back().c_str(), 0), 0);
  }
  for (const std::string& strPath : paths) {
    CFirmwareFile file;
    std::string strError;
    EXPECT_EQ(file.Read(strPath, strError), FirmwareFileFault::Unreadable) << strPath;
    EXPECT_EQ(strError.rfind("The firmware file \"" + strPath + "\" cannot be read: ", 0), 0u)
        << strError;
  }
}
#endif

// The file is read once: what is sent is the copy taken, whatever happens to
// the file afterwards.
TEST_F(FirmwareFileTest, GoodFileIsKeptAsRead) {
  const std::vector<uint8_t> bytes = Pattern(IMAGE_SIZE, 0x81);
  const std::string strPath = Write("korvex.bin", bytes);
  CFirmwareFile file;
  std::string strError;
  ASSERT_EQ(file.Read(strPath, strError), FirmwareFileFault::None) << strError;
  Write("korvex.bin", Pattern(IMAGE_SIZE, 0x05));
  fs::remove(strPath);
  ASSERT_TRUE(file.IsLoaded());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Bytes()));
  EXPECT_EQ(file.Name(), strPath);
  EXPECT_EQ(file.Crc32(), ~Crc32NoFinal(bytes.data(), IMAGE_SIZE));
  EXPECT_EQ(file.Sha256(), Sha256Hex(bytes.data(), IMAGE_SIZE));
  EXPECT_EQ(file.Summary(), strPath + ", 327680 bytes, " + ImageDigests(file.Crc32(), file.Sha256()));

  // A failed read leaves nothing of the earlier file.
  EXPECT_EQ(file.Read(Path("absent.bin"), strError), FirmwareFileFault::Missing);
  EXPECT_FALSE(file.IsLoaded());
}

TEST_F(FirmwareFileTest, FileUnderNamesBeyondAsciiIsRead) {
  fs::create_directories(m_dir / FromUtf8(FOLDER_BEYOND_ASCII));
  const std::vector<uint8_t> bytes = Pattern(IMAGE_SIZE, 0x3C);
  const std::string strPath = Write(std::string(FOLDER_BEYOND_ASCII) + "/ファーム.bin", bytes);
  CFirmwareFile file;
  std::string strError;
  ASSERT_EQ(file.Read(strPath, strError), FirmwareFileFault::None) << strError;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Bytes()));
  EXPECT_EQ(file.Name(), strPath);
}

TEST_F(FirmwareFileTest, FileOfTheEmbeddedImageAndOneThatDiffers) {
  std::vector<uint8_t> bytes(LocateFirmwareImage(), LocateFirmwareImage() + IMAGE_SIZE);
  CFirmwareFile same;
  CFirmwareFile other;
  std::string strError;
  ASSERT_EQ(same.Read(Write("same.bin", bytes), strError), FirmwareFileFault::None) << strError;
  bytes[IMAGE_SIZE - 1] ^= 0x01;
  ASSERT_EQ(other.Read(Write("other.bin", bytes), strError), FirmwareFileFault::None) << strError;
  EXPECT_EQ(same.Sha256(), g_pszFirmwareImageSha256);
  EXPECT_EQ(same.Crc32(), ~Crc32NoFinal(LocateFirmwareImage(), IMAGE_SIZE));
  EXPECT_NE(other.Sha256(), same.Sha256());
  EXPECT_NE(other.Crc32(), same.Crc32());
  EXPECT_EQ(other.Bytes()[IMAGE_SIZE - 1], bytes[IMAGE_SIZE - 1]);
}

// The web page hands over the bytes it read from the chosen file.
TEST(FirmwareFileTake, OnlyTheImagesSize) {
  const std::vector<uint8_t> bytes = Pattern(IMAGE_SIZE + 1, 9);
  CFirmwareFile file;
  std::string strError;
  EXPECT_EQ(file.Take("korvex.bin", bytes.data(), IMAGE_SIZE + 1, strError), FirmwareFileFault::WrongSize);
  EXPECT_EQ(strError, "The firmware file \"korvex.bin\" is 327681 bytes; a firmware image is exactly 327680 bytes.");
  EXPECT_FALSE(file.IsLoaded());
  ASSERT_EQ(file.Take("korvex.bin", bytes.data(), IMAGE_SIZE, strError), FirmwareFileFault::None);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + IMAGE_SIZE, file.Bytes()));
  EXPECT_NE(static_cast<const void*>(file.Bytes()), static_cast<const void*>(bytes.data()));
}

} // namespace
