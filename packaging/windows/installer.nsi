; The per-user installer of the Windows client, built by packaging/windows/package.sh:
;   makensis -DVERSION=0.1.2 -DSTAGE=DIR -DOUTFILE=FILE -DICON=FILE -DDOWNLOAD_URL=URL
;            -DFINALIZE=SCRIPT installer.nsi
; STAGE holds the two shipped files (hlasivo.exe, WebView2Loader.dll); FINALIZE is run on the
; uninstaller before it is packed and on the finished installer (fixed PE time stamp, and the
; signature when package.sh was asked to sign).
;
; Switches: /S installs or removes silently; /D=FOLDER (last, unquoted) installs elsewhere;
; the uninstaller's /REMOVEPROFILE also removes the engine's profile folder, which it
; otherwise leaves (interactively the uninstaller offers it as an unticked component).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "-D${NAME}=... is required"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE STAGE
!insertmacro REQUIRE OUTFILE
!insertmacro REQUIRE ICON
!insertmacro REQUIRE DOWNLOAD_URL
!insertmacro REQUIRE FINALIZE

!define PRODUCT "Hlasivo"
!define PUBLISHER "hlasivo"
!define APP_ID "app.hlasivo.desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define PROFILE "$LOCALAPPDATA\${APP_ID}"
!define LOG "$TEMP\${PRODUCT}-setup.log"
; The client's WebView2 runtime: Microsoft's documented registry keys of an installed runtime.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

!uninstfinalize '"${FINALIZE}" "%1"'
!finalize '"${FINALIZE}" "%1"'

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; Installing again, or a newer version, goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\hlasivo.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the language of every system whose language is not Czech.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Czech"

LangString NoRuntime ${LANG_CZECH} "V tomto počítači chybí běhové prostředí Microsoft Edge WebView2, bez kterého se okno programu ${PRODUCT} neotevře.$\r$\n$\r$\n${PRODUCT} se přesto nainstaluje. Prostředí stáhnete zdarma z adresy:$\r$\n${DOWNLOAD_URL}"
LangString NoRuntime ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is not installed on this computer; ${PRODUCT} cannot open its window without it.$\r$\n$\r$\n${PRODUCT} is installed anyway. Download the runtime free of charge from:$\r$\n${DOWNLOAD_URL}"
LangString ProgramSection ${LANG_CZECH} "Program ${PRODUCT}"
LangString ProgramSection ${LANG_ENGLISH} "The ${PRODUCT} program"
LangString ProgramText ${LANG_CZECH} "Program, zástupce v nabídce Start a záznam v seznamu aplikací."
LangString ProgramText ${LANG_ENGLISH} "The program, its Start-menu shortcut and its entry in the list of apps."
LangString ProfileSection ${LANG_CZECH} "Také profil"
LangString ProfileSection ${LANG_ENGLISH} "Also the profile"
LangString ProfileText ${LANG_CZECH} "Přihlášení, nastavení a mezipaměť služby ve složce $LOCALAPPDATA\${APP_ID}. Bez zaškrtnutí zůstanou pro příští instalaci."
LangString ProfileText ${LANG_ENGLISH} "The sign-in, settings and cache of the service in $LOCALAPPDATA\${APP_ID}. Left unticked, they stay for a later install."

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
!macro VERSION_KEYS LANG DESCRIPTION
  VIAddVersionKey /LANG=${LANG} "ProductName" "${PRODUCT}"
  VIAddVersionKey /LANG=${LANG} "CompanyName" "${PUBLISHER}"
  VIAddVersionKey /LANG=${LANG} "FileDescription" "${DESCRIPTION}"
  VIAddVersionKey /LANG=${LANG} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "LegalCopyright" "© ${PUBLISHER}"
!macroend
!insertmacro VERSION_KEYS ${LANG_ENGLISH} "${PRODUCT} Setup"
!insertmacro VERSION_KEYS ${LANG_CZECH} "Instalace programu ${PRODUCT}"

Var Log

; Appends a line to the set-up log in the user's temporary folder.
!macro LOG TEXT
  FileWrite $Log "${TEXT}$\r$\n"
!macroend

; $0 = 1 when one of the runtime's registry keys names a version.
Function FindRuntime
  StrCpy $0 0
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
    Return
  ${EndIf}
  ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
    Return
  ${EndIf}
  ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Gives the shortcut SHORTCUT the application identifier APP_ID (System.AppUserModel.ID),
; through the shell link's IPropertyStore. $0 = 0 on success, else the failing HRESULT.
Function SetShortcutAppId
  StrCpy $0 -1
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
      g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 = 0
    ; IPersistFile: Load (read and write), then IPropertyStore: SetValue, Commit; Save.
    System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r2) i .r0'
    ${If} $0 = 0
      System::Call '$2->5(w "${SHORTCUT}", i 2) i .r0'
      ${If} $0 = 0
        System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r0'
        ${If} $0 = 0
          ; PROPERTYKEY {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3},5 and a VT_LPWSTR PROPVARIANT.
          System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
          System::Call '*(&w64 "${APP_ID}") p .r5'
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
          System::Call '$3->6(p r4, p r6) i .r0'
          ${If} $0 = 0
            System::Call '$3->7() i .r0'
          ${EndIf}
          System::Free $6
          System::Free $5
          System::Free $4
          System::Call '$3->2()'
        ${EndIf}
        ${If} $0 = 0
          System::Call '$2->6(p 0, i 1) i .r0'
        ${EndIf}
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "-${PRODUCT}" Program
  SetShellVarContext current
  FileOpen $Log "${LOG}" w
  !insertmacro LOG "${PRODUCT} ${VERSION} setup"

  SetOutPath "$INSTDIR"
  File "${STAGE}\hlasivo.exe"
  File "${STAGE}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  !insertmacro LOG "installed: $INSTDIR"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\hlasivo.exe" "" "$INSTDIR\hlasivo.exe" 0
  Call SetShortcutAppId
  !insertmacro LOG "shortcut: ${SHORTCUT} (application identifier ${APP_ID}: $0)"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\hlasivo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB: the section's files (as makensis counted them) and the uninstaller.
  SectionGetSize ${Program} $1
  FileOpen $2 "$INSTDIR\${UNINSTALLER}" r
  FileSeek $2 0 END $3
  FileClose $2
  IntOp $3 $3 / 1024
  IntOp $1 $1 + $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1

  Call FindRuntime
  ${If} $0 = 1
    !insertmacro LOG "WebView2 runtime: found"
  ${Else}
    !insertmacro LOG "WebView2 runtime: not found; download: ${DOWNLOAD_URL}"
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoRuntime)" /SD IDOK
  ${EndIf}
  !insertmacro LOG "done"
  FileClose $Log
SectionEnd

Section "!un.$(ProgramSection)" UnProgram
  SectionIn RO
  SetShellVarContext current
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\hlasivo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; The per-user programs folder, when nothing else is left in it.
  RMDir "$LOCALAPPDATA\Programs"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(ProfileSection)" UnProfile
  SetShellVarContext current
  RMDir /r "${PROFILE}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnProgram} "$(ProgramText)"
  !insertmacro MUI_DESCRIPTION_TEXT ${UnProfile} "$(ProfileText)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEPROFILE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnProfile}
  ${EndIf}
FunctionEnd
