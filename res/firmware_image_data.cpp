// The image's bytes, linked into the executable as read-only data.
#include "res/firmware_image_data.h"

#if defined(_WIN32)
#define KORVEX_RODATA_SECTION ".section .rdata,\"dr\"\n"
#else
#define KORVEX_RODATA_SECTION ".section .rodata\n"
#endif

asm(KORVEX_RODATA_SECTION
    ".balign 16\n"
    ".globl korvex_firmware_image_bytes\n"
    "korvex_firmware_image_bytes:\n"
    ".incbin \"" KORVEX_IMAGE_PATH "\"\n"
    ".previous\n");

const char* const g_pszFirmwareImageName = KORVEX_IMAGE_IS_PLACEHOLDER ? "placeholder" : KORVEX_IMAGE_NAME;
const bool g_bFirmwareImageIsPlaceholder = KORVEX_IMAGE_IS_PLACEHOLDER != 0;
