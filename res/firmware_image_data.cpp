// The embedded image as the build left it. Elsewhere than on Windows its
// bytes are linked into the executable as read-only data; Windows carries
// them as a resource of the executable (win32/korvex.rc).
#include "res/firmware_image_data.h"

#if defined(__EMSCRIPTEN__)
// WebAssembly objects name each data section with its flags and have no
// .previous.
asm(".section .rodata.korvex_firmware_image_bytes,\"\",@\n"
    ".balign 16\n"
    ".globl korvex_firmware_image_bytes\n"
    "korvex_firmware_image_bytes:\n"
    ".incbin \"" KORVEX_IMAGE_PATH "\"\n"
    ".size korvex_firmware_image_bytes, 327680\n"
    ".text\n");
#elif !defined(_WIN32)
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl korvex_firmware_image_bytes\n"
    "korvex_firmware_image_bytes:\n"
    ".incbin \"" KORVEX_IMAGE_PATH "\"\n"
    ".previous\n");
#endif

const char* const g_pszFirmwareImageName = KORVEX_IMAGE_IS_PLACEHOLDER ? "placeholder" : KORVEX_IMAGE_NAME;
const bool g_bFirmwareImageIsPlaceholder = KORVEX_IMAGE_IS_PLACEHOLDER != 0;
const char* const g_pszPlaceholderImageSha256 = KORVEX_PLACEHOLDER_SHA256;
