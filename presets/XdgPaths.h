// The user's folders by the XDG base directory rules, for every per-user path of the programs.
#pragma once

#include <string>

namespace tessaly {

enum class TXdgFolder { Config, Data, State, Cache, Runtime };

// The variable that names the folder ("XDG_CONFIG_HOME" ...).
const char* XdgVariable(TXdgFolder folder);
// The rule itself: value when it is an absolute path; otherwise (unset, empty, relative) the
// default under home ($HOME/.config, .local/share, .local/state, .cache). The runtime folder has
// no default: empty. value and home may be null.
std::string XdgFolderFrom(TXdgFolder folder, const char* value, const char* home);
// The same from the environment. A missing or relative HOME gives the passwd entry's home,
// else ".".
std::string XdgFolderPath(TXdgFolder folder);
// Tessaly's own folder in it ($XDG_CONFIG_HOME/Tessaly ...); empty where the base is.
std::string TessalyFolder(TXdgFolder folder);
// Takes the XDG variables that the rules ignore (empty or relative) out of the environment, so
// that the toolkit and the programs we start use the same folders. Before any thread starts.
void DropIgnoredXdgVariables();

} // namespace tessaly
