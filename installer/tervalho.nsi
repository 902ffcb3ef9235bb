; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows setup program of Tervalho e CC (NSIS 3, built by scripts/windows).
;   makensis -DVERSAO=0.1.0 -DPACOTE=<folder with tervalho.exe and icone.ico>
;            -DSAIDA=<setup.exe> -DICONE=<icone.ico> installer/tervalho.nsi
; Installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tervalho e CC: the program keeps its records
; (instalados.json, itens_baixados.json…) beside itself, so that folder must be
; the player's to write. The uninstaller removes the program and keeps those
; records; it never touches the game folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!define NOME "Tervalho e CC"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\TervalhoECC"

Name "${NOME}"
OutFile "${SAIDA}"
InstallDir "$LOCALAPPDATA\Programs\${NOME}"
InstallDirRegKey HKCU "${CHAVE_DESINSTALAR}" "InstallLocation"
BrandingText "${NOME} ${VERSAO}"
VIProductVersion "${VERSAO}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${NOME}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do ${NOME}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "${NOME}"

!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tervalho.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${NOME} agora"

; The licences: the program's own (GPL-3.0-or-later, nothing to accept to use
; it) and the libraries inside it (TERCEIROS.md, with a byte order mark so the
; page reads it as UTF-8).
!define MUI_LICENSEPAGE_TEXT_TOP "O ${NOME} é software livre (GPL-3.0 ou posterior) e leva dentro de si as bibliotecas abaixo, cada uma com a sua licença."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Não é preciso aceitar nada para usar o programa: estas licenças dizem como ele pode ser copiado e distribuído. Os textos ficam na pasta do programa."
!define MUI_LICENSEPAGE_BUTTON "&Avançar >"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${PACOTE}\TERCEIROS.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; A running tervalho.exe cannot be deleted or replaced: the setup and the
; uninstaller ask the player to close it, and stop (exit code 2, nothing
; changed) when the player cancels or when running silently.
!macro PROGRAMA_FECHADO
  programa_aberto:
  ClearErrors
  Delete "$INSTDIR\tervalho.exe"
  IfErrors 0 programa_fechado
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${NOME} está aberto. Feche o programa e clique em Repetir." /SD IDCANCEL IDRETRY programa_aberto
  DetailPrint "O ${NOME} está aberto: nada foi mudado."
  SetErrorLevel 2
  Quit
  programa_fechado:
!macroend

Section "Programa" SecPrograma
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !insertmacro PROGRAMA_FECHADO
  File "${PACOTE}\tervalho.exe"
  File "${PACOTE}\icone.ico"
  File "${PACOTE}\LICENSE.txt"
  File "${PACOTE}\TERCEIROS.md"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateShortcut "$SMPROGRAMS\${NOME}.lnk" "$INSTDIR\tervalho.exe" "" "$INSTDIR\icone.ico"
  ; The entry in Windows' list of installed apps, for this user.
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayName" "${NOME}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "Publisher" "${NOME}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\tervalho.exe"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoRepair" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "EstimatedSize" 30000
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro PROGRAMA_FECHADO
  Delete "$INSTDIR\icone.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\TERCEIROS.md"
  Delete "$INSTDIR\desinstalar.exe"
  ; The stores' lock files are empty; the stores themselves, config.json and
  ; the downloads folder are the player's and stay.
  Delete "$INSTDIR\*.lock"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NOME}.lnk"
  DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
SectionEnd
