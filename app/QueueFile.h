// The queue kept between sessions: every row with its settings and status, in a JSON file of
// the user's configuration folder.
#pragma once

#include "app/JobList.h"

#include <string>
#include <vector>

namespace tessaly {

// The queue file in the user's configuration folder ($XDG_CONFIG_HOME/Tessaly/queue.json).
std::string DefaultQueueFileName();

// Writes the rows whole or not at all; false with the reason.
bool SaveQueue(const std::string& fileName, const std::vector<TJob>& jobs, std::string& error);
// No file reads as an empty queue; a damaged one gives false with the reason.
bool LoadQueue(const std::string& fileName, std::vector<TJob>& jobs, std::string& error);

} // namespace tessaly
