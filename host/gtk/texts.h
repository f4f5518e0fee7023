// The Czech texts of the Linux backend's own windows, all in one place.
#pragma once

namespace hlasivo::gtk::texts {

// The permission prompt: "Stránka {origin} chce {what}."
inline constexpr const char* permissionTitle = "Žádost o oprávnění";
inline constexpr const char* permissionQuestion = "Stránka %s chce %s.";
inline constexpr const char* permissionRemembered = "Aplikace si odpověď zapamatuje pro tuto stránku.";
inline constexpr const char* permissionThisPage = "tato stránka";
inline constexpr const char* permissionBlock = "_Zakázat";
inline constexpr const char* permissionAllow = "_Povolit";
// What a page asks for, completing the question.
inline constexpr const char* askDisplay = "sdílet vaši obrazovku";
inline constexpr const char* askMicrophoneAndCamera = "používat váš mikrofon a kameru";
inline constexpr const char* askCamera = "používat vaši kameru";
inline constexpr const char* askMicrophone = "používat váš mikrofon";
inline constexpr const char* askNotifications = "zobrazovat oznámení";
inline constexpr const char* askDeviceInfo = "znát názvy vašich mikrofonů a kamer";
inline constexpr const char* askGeolocation = "znát vaši polohu";
inline constexpr const char* askClipboard = "číst vaši schránku";
inline constexpr const char* askPointerLock = "převzít ukazatel myši";
inline constexpr const char* askMediaKeys = "přehrávat chráněný obsah";

// Downloads: asked for a page the service's access table does not know, and told of.
inline constexpr const char* downloadTitle = "Stažení souboru";
inline constexpr const char* downloadQuestion = "Stránka %s chce stáhnout soubor „%s“.";
inline constexpr const char* downloadWhere = "Soubor se uloží do složky %s.";
inline constexpr const char* downloadCancel = "_Zrušit";
inline constexpr const char* downloadSave = "_Uložit";
inline constexpr const char* downloadStarted = "Stahuje se %s";
inline constexpr const char* downloadFinished = "Staženo: %s";
inline constexpr const char* downloadFailed = "Stažení se nezdařilo: %s";
inline constexpr const char* downloadFolder = "Ukládá se do složky %s.";
inline constexpr const char* downloadOpenFolder = "Otevřít složku";

}  // namespace hlasivo::gtk::texts
