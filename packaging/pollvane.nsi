; The Pollvane installer: for all users into Program Files\Pollvane, with a Start menu shortcut and
; an entry in the system's list of installed programs. tools/make-installer defines VERSION (four
; numbers), PAYLOAD (the macros that install and remove the files), SIZE_KB, ICON, LICENSE and
; OUTFILE.
Unicode true
; The name ends in "setup" as release downloads do; the manifest asks for elevation anyway, so
; Windows' installer detection has nothing to add.
!pragma warning disable 9000
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

Name "Pollvane ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
LicenseData "${LICENSE}"
InstallDir "$PROGRAMFILES64\Pollvane"
; Over an installed version, in its folder.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Pollvane"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Pollvane ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!include LogicLib.nsh
!include "${PAYLOAD}"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext all

    ; An installed version is removed by its own uninstaller first: it knows the files it put
    ; there, so none of them stays behind when this version ships other ones.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        ExecWait '"$0\uninstall.exe" /S _?=$0'
        ; Run in place (_?=), it cannot delete itself.
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    SetOutPath "$INSTDIR"
    !insertmacro InstallPayload
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Pollvane.lnk" "$INSTDIR\Pollvane.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pollvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Pollvane.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there by name, and the folder only when nothing else is left in
; it: a survey that the user saved beside the program stays.
Section Uninstall
    SetShellVarContext all
    !insertmacro RemovePayload
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Pollvane.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The uninstaller runs as a copy of itself in the user's temporary folder, which cannot delete
    ; itself while running: Windows removes it at the next start.
    ${If} $EXEDIR != $INSTDIR
        Delete /REBOOTOK "$EXEPATH"
        RMDir /REBOOTOK "$EXEDIR"
    ${EndIf}
SectionEnd
