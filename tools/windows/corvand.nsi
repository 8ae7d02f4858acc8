; The Corvand installer: corvand.exe, corvand-cli.exe, the DLLs they load, Qt's Windows platform
; and style plugins, a start-menu entry with the icon, and an uninstaller. A per-user install:
; it asks for no administrator rights. make-installer.sh fills the staging folder and passes
; STAGE, OUTFILE and VERSION.
; A 64-bit installer for 64-bit programs (and a Wine without 32-bit support runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define NAME "Corvand"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvand"

Name "${NAME}"
OutFile "${OUTFILE}"
Icon "${STAGE}\corvand.ico"
UninstallIcon "${STAGE}\corvand.ico"
InstallDir "$LOCALAPPDATA\Programs\Corvand"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Corvand"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Corvand"
  CreateShortcut "$SMPROGRAMS\Corvand\Corvand.lnk" "$INSTDIR\corvand.exe" "" "$INSTDIR\corvand.ico"
  CreateShortcut "$SMPROGRAMS\Corvand\Uninstall Corvand.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvand.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The history and settings are the user's (%LOCALAPPDATA%\corvand, %APPDATA%\corvand) and stay.
Section "Uninstall"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Corvand\Corvand.lnk"
  Delete "$SMPROGRAMS\Corvand\Uninstall Corvand.lnk"
  RMDir "$SMPROGRAMS\Corvand"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
