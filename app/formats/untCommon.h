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

// "Tessaly.ini" and "VideoFormat.dat" in the program's folder.
std::string SettingsFileName();
std::string FactoryFileName();

} // namespace tessaly
