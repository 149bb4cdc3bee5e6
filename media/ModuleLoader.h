// Loading shared objects by folder and file name.
#pragma once

#include <string>

namespace tessaly {

// An empty folder loads the file name through the system's ordinary search; otherwise the
// file is taken from that folder only. Returns the handle, or nullptr (dlerror() tells why).
void* LoadModule(const std::string& folder, const std::string& fileName);

// The folder of the running executable, without a trailing slash.
std::string ProgramFolder();

// "LibAV" beside the executable when that folder exists, else empty (the system's search).
std::string DefaultLibraryFolder();

} // namespace tessaly
