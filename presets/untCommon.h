// Helpers shared by the application's units.
#pragma once

#include <string>

namespace tessaly {

// The application title, the caption of its message boxes.
inline const std::string ApplicationTitle = "Tessaly";
// The product name of the main window and the About dialog.
inline const std::string ProductName = "Velto Tessaly";

// Whether the path lies on a CD-ROM: an ISO 9660 or UDF file system.
bool IsCdRomPath(const std::string& path);

// Files converted at once unless the user says otherwise: one per core.
int DefaultSimultaneous();

// Renames from to to unless to is taken (EEXIST then); false with errno. Where the file system
// has no such rename, the caller's lock must keep other programs of ours from taking to.
bool RenameNoReplace(const std::string& from, const std::string& to);

// The user's own folder for Tessaly: $XDG_CONFIG_HOME/Tessaly, else ~/.config/Tessaly.
std::string UserConfigFolder();
// A shipped, read-only file: beside the program (a build tree), else in the installed data
// folder (PREFIX/share/tessaly beside PREFIX/bin).
std::string ShippedFile(const std::string& name);
// The same for a program in programFolder.
std::string ShippedFile(const std::string& name, const std::string& programFolder);
class TIniFile;
struct TCatalogue;
// The presets a settings file offers: "FormatNum", but not past the first missing section, so
// that a truncated file lists no blank presets.
int CataloguePresetCount(const TIniFile& ini);
// The catalogue version a settings file was made from or brought up to (1 without the key).
int CatalogueVersion(const TIniFile& ini);
// Why a settings file offers no usable preset catalogue; empty when it does.
std::string CatalogueDamage(const std::string& file);
// Makes the user's settings file usable: made from the shipped one when missing; a damaged one
// is renamed aside to FILE.damaged (FILE.damaged.N when that is taken) and replaced by the
// shipped one, or left as it is when it cannot be kept. One from an older catalogue version is
// brought forward: values still as that version shipped them follow the shipped file, the
// user's own stay, presets new since are added, and the file records the shipped version (one
// new file renamed into place). Programs started at once mend it once, under a lock
// (FILE.lock). The warning to show once, or empty.
std::string PrepareUserSettings(const std::string& userFile, const std::string& shippedFile);
// The same with the versions' shipped values taken from catalogue instead of ShippedCatalogue().
std::string PrepareUserSettings(const std::string& userFile, const std::string& shippedFile,
                                const TCatalogue& catalogue);

// The user's "Tessaly.ini" (read and written) and the shipped "VideoFormat.dat" (factory values,
// never written).
std::string SettingsFileName();
std::string FactoryFileName();
// PrepareUserSettings for the user's file from the shipped "Tessaly.ini"; what to say, or empty.
std::string PrepareSettings();

} // namespace tessaly
