; The Windows installer: the two programs with their readme and licence, a
; Start menu entry and an uninstaller that removes exactly what was installed.
; makensis -DVERSION=X.Y.Z -DBIN=<folder of the .exe and .txt files> -DICON=<.ico>
;   -DOUTFILE=<setup.exe> -DPUBLISHER=<name> -DCONTACT=<address> -DHOMEPAGE=<url>
; (the last three from dist/publish.conf)
; A 64-bit installer, as the programs are (and Wine without 32-bit support runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvexUpdater"
!define SHORTCUT "$SMPROGRAMS\Korvex Updater.lnk"

Name "Korvex Updater ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvex Updater"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Korvex Updater"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Korvex Updater ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "2026 Korvex Updater maintainers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${BIN}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BIN}\korvex-updater.exe"
  File "${BIN}\korvex-update.exe"
  File "${BIN}\README.txt"
  File "${BIN}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\korvex-updater.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Korvex Updater"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvex-updater.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Contact" "${CONTACT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Readme" "$INSTDIR\README.txt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Only the installed files, and the folder only when nothing else is in it:
; the owner may have chosen a folder that holds other things.
Section "Uninstall"
  SetShellVarContext all
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\korvex-updater.exe"
  Delete "$INSTDIR\korvex-update.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  ; This runs from a copy of the uninstaller, which the one in the folder
  ; starts as it ends: its file can be deleted once it has ended (waited for
  ; up to 30 s).
  StrCpy $0 0
  uninstaller_delete:
  Delete "$INSTDIR\uninstall.exe"
  IfFileExists "$INSTDIR\uninstall.exe" 0 uninstaller_deleted
  IntOp $0 $0 + 1
  IntCmp $0 120 uninstaller_deleted 0 uninstaller_deleted
  Sleep 250
  Goto uninstaller_delete
  uninstaller_deleted:
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
