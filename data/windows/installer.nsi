; The Windows installer: a per-user install, no administrator rights asked. Built by the
; zelto_setup target (data/windows/CMakeLists.txt), which passes
;   ZELTO_PROGRAM  the program to install, as zelto-desktop.exe
;   ZELTO_VERSION  project()'s version, three numbers
;   ZELTO_ICON     the installer's icon
;   ZELTO_OUTFILE  where to write the installer
; Silent: zelto-setup.exe /S [/D=folder]; the uninstaller takes /S too.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef ZELTO_PROGRAM | ZELTO_VERSION | ZELTO_ICON | ZELTO_OUTFILE
  !error "define ZELTO_PROGRAM, ZELTO_VERSION, ZELTO_ICON and ZELTO_OUTFILE"
!endif

!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Zelto"
!define PROGRAM "zelto-desktop.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The application identifier names the uninstall entry, as it names the settings folder.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\app.zelto.ZeltoDesktop"
; The program's start-at-login entry: the value is named after the product.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"

Name "${PRODUCT}"
OutFile "${ZELTO_OUTFILE}"
Icon "${ZELTO_ICON}"
UninstallIcon "${ZELTO_ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${ZELTO_VERSION}.0"
VIFileVersion "${ZELTO_VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "© ${PRODUCT}"
VIAddVersionKey "FileVersion" "${ZELTO_VERSION}"
VIAddVersionKey "ProductVersion" "${ZELTO_VERSION}"

; The running program holds its file, which can then be neither replaced nor removed: without this
; a silent install would report success and leave the old program in place.
!macro DEFINE_WAIT_FOR_QUIT un
  Function ${un}wait_for_quit
    retry:
      IfFileExists "$INSTDIR\${PROGRAM}" 0 done
      ClearErrors
      FileOpen $0 "$INSTDIR\${PROGRAM}" a
      IfErrors 0 writable
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running. Quit it (Quit ${PRODUCT} in its menu in the notification area), then click Retry." \
        /SD IDCANCEL IDRETRY retry
      Abort
    writable:
      FileClose $0
    done:
  FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_FOR_QUIT ""
!insertmacro DEFINE_WAIT_FOR_QUIT "un."

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  Call wait_for_quit
  SetOutPath "$INSTDIR"
  ; A file that cannot be written is skipped silently under /S; the install must fail instead.
  ClearErrors
  File "/oname=${PROGRAM}" "${ZELTO_PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    Abort "Cannot write the program into $INSTDIR."
  ${EndIf}
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${ZELTO_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The settings folder (%APPDATA%\app.zelto.ZeltoDesktop) stays: a later install finds the user's
; choices where the program left them.
Section "Uninstall"
  Call un.wait_for_quit
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the folder may have been one the user chose and keeps other files in.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  ; A start-at-login entry that still named the removed program would fail at every login. Only
  ; this install's entry goes: the value starts with the program's path, quoted where it has a
  ; space, then an argument or nothing.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrCpy $1 "$INSTDIR\${PROGRAM}"
  StrLen $2 $1
  IntOp $3 $2 + 2
  StrCpy $4 $0 $3
  StrCpy $5 $0 $2
  StrCpy $6 $0 1 $2
  StrCpy $7 0
  ${If} $4 == '"$1"'
    StrCpy $7 1
  ${ElseIf} $5 == $1
    ${If} $6 == " "
    ${OrIf} $6 == ""
      StrCpy $7 1
    ${EndIf}
  ${EndIf}
  ${If} $7 == 1
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
