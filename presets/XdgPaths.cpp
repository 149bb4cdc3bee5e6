/*
 * Finds the user's folders from environment variables, with a table that gives each folder its
 * variable and its default below home. XdgFolderPath reads the environment and leaves the decision
 * to XdgFolderFrom, which works on its arguments alone; TessalyFolder adds the program's own
 * folder to the result.
 */
#include "presets/XdgPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tessaly {

namespace {

struct TFolderRule {
    TXdgFolder Folder;
    const char* Variable;
    const char* UnderHome; // null: no default
};

constexpr TFolderRule Rules[] = {
    {TXdgFolder::Config, "XDG_CONFIG_HOME", "/.config"},
    {TXdgFolder::Data, "XDG_DATA_HOME", "/.local/share"},
    {TXdgFolder::State, "XDG_STATE_HOME", "/.local/state"},
    {TXdgFolder::Cache, "XDG_CACHE_HOME", "/.cache"},
    {TXdgFolder::Runtime, "XDG_RUNTIME_DIR", nullptr},
};

const TFolderRule& RuleOf(TXdgFolder folder) {
    for (const TFolderRule& rule : Rules)
        if (rule.Folder == folder)
            return rule;
    return Rules[0];
}

bool Absolute(const char* path) {
    return path && path[0] == '/';
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); Absolute(home))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    // A return of 0 with found still null means that the user has no entry. The strings of entry
    // lie in buffer, so pw_dir is copied into the result before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        Absolute(found->pw_dir))
        return found->pw_dir;
    return ".";
}

} // namespace

const char* XdgVariable(TXdgFolder folder) {
    return RuleOf(folder).Variable;
}

std::string XdgFolderFrom(TXdgFolder folder, const char* value, const char* home) {
    const TFolderRule& rule = RuleOf(folder);
    if (Absolute(value))
        return value;
    if (!rule.UnderHome)
        return {};
    return std::string(home ? home : "") + rule.UnderHome;
}

std::string XdgFolderPath(TXdgFolder folder) {
    const char* value = std::getenv(XdgVariable(folder));
    // The home folder is looked up only when the default needs it; on this path XdgFolderFrom
    // never reads home, so null will do.
    if (Absolute(value) || !RuleOf(folder).UnderHome)
        return XdgFolderFrom(folder, value, nullptr);
    return XdgFolderFrom(folder, value, HomeFolder().c_str());
}

std::string TessalyFolder(TXdgFolder folder) {
    const std::string base = XdgFolderPath(folder);
    return base.empty() ? base : base + "/Tessaly";
}

void DropIgnoredXdgVariables() {
    for (const TFolderRule& rule : Rules)
        if (const char* value = std::getenv(rule.Variable); value && !Absolute(value))
            unsetenv(rule.Variable);
}

} // namespace tessaly
