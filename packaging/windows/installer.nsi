; The Windows installer of Zelvoran: per-machine, into Program Files, with Start-menu and desktop
; shortcuts and an entry in Add/Remove Programs. scripts/windows-package builds it:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DNUMERIC_VERSION=1.0.0.0 -DSTAGE=<portable folder>
;            -DICON=<zelvoran.ico> -DINSTALL_FILES=<.nsh> -DUNINSTALL_FILES=<.nsh> -DSIZE_KB=<n>
;            -DOUT_FILE=<setup.exe> installer.nsi
;
; INSTALL_FILES holds the SetOutPath and File lines of every file of the portable folder,
; UNINSTALL_FILES the Delete and RMDir lines that remove exactly those: the uninstaller never removes a
; folder with what it did not install.
;
; Silent use: setup.exe /S [/D=folder]; uninstall.exe /S keeps the user's journal.

!macro Require NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: build the installer with scripts/windows-package"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require NUMERIC_VERSION
!insertmacro Require STAGE
!insertmacro Require ICON
!insertmacro Require INSTALL_FILES
!insertmacro Require UNINSTALL_FILES
!insertmacro Require SIZE_KB
!insertmacro Require OUT_FILE

; A 64-bit installer, like the program it installs: it needs 64-bit Windows anyway, and so it also runs
; under a Wine without 32-bit support. Target implies Unicode.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include WinVer.nsh

!define PRODUCT "Zelvoran"
!define PUBLISHER "The Zelvoran developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvoran"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${NUMERIC_VERSION}"
VIFileVersion "${NUMERIC_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The language of the user's Windows; Chinese where it is neither of the two.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString Needs64BitWindows10 ${LANG_SIMPCHINESE} "${PRODUCT} 需要 64 位 Windows 10 或更高版本。"
LangString Needs64BitWindows10 ${LANG_ENGLISH} "${PRODUCT} needs 64-bit Windows 10 or later."
LangString RemoveJournal ${LANG_SIMPCHINESE} "是否同时删除检测记录？其中保存了以往的检测结果，删除后无法恢复。"
LangString RemoveJournal ${LANG_ENGLISH} "Also remove the journal? It holds the results of earlier runs, which cannot be restored."

; Per machine: shortcuts for all users, and the registry's 64-bit view (the native one of this
; installer; set all the same, so that the keys never land in the 32-bit view).
!macro PerMachine
  SetShellVarContext all
  SetRegView 64
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "$(Needs64BitWindows10)" /SD IDOK
    Abort
  ${EndIf}
  !insertmacro PerMachine
  ; An update goes where the installed version is, unless /D chose a folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  ; The installed version's own uninstaller first, so that no file of it stays behind; only when the
  ; registry names this very folder, so that no other program's uninstall.exe is ever run. It keeps
  ; the journal (/S) and runs in place (_?=), so that ExecWait waits for it.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}

  !include "${INSTALL_FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zelvoran.exe" "" "$INSTDIR\zelvoran.exe" 0
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\zelvoran.exe" "" "$INSTDIR\zelvoran.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zelvoran.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  !insertmacro PerMachine
FunctionEnd

Section "Uninstall"
  ; The journal of the user who runs the uninstaller (the program keeps it in %LOCALAPPDATA%\zelvoran).
  ; Asked first, default No; a silent uninstall keeps it.
  SetShellVarContext current
  StrCpy $0 "$LOCALAPPDATA\zelvoran"
  SetShellVarContext all
  ${If} ${FileExists} "$0\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(RemoveJournal)$\r$\n$\r$\n$0" /SD IDNO IDNO keep_journal
    RMDir /r "$0"
    keep_journal:
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Last: whoever waits for an uninstaller that runs from its temporary copy can take the key's
  ; absence as its end.
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
