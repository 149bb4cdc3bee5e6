// The flags of tessaly-cli's commands, each declared once: the parser, the help and the
// manual's lines come from the same table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaly::cli {

struct TFlag {
    std::string Name;  // "--preset"
    std::string Value; // what it takes, as the help shows it ("N|TITLE"); empty: a switch
    std::string Help;  // the help's description, its lines split by '\n'
    // Takes the value (empty for a switch); false ends the parse as a usage error, after it
    // said why.
    std::function<bool(const std::string& value)> Take;
    // The values it takes, when they are few and fixed: the shells complete them.
    std::vector<std::string> Choices = {};
};

using TFlags = std::vector<TFlag>;

// The help's lines for the flags: name and value, then the description from column 30.
std::string FlagLines(const TFlags& flags);

enum class TParse { Ok, Help, UsageError };

// Goes through args in order: "--name value" and "--name=value" give a flag of the table its
// value; "-h" or "--help" asks for the help; "--" ends the flags; any other argument starting
// with '-' (but "-" itself) is an unknown flag. The rest are operands. At a usage error, error
// holds the line to print, or is empty when a flag's Take already said why.
TParse ParseFlags(const std::vector<std::string>& args, const TFlags& flags,
                  std::vector<std::string>& operands, std::string& error);

// A whole decimal number within [min, max]: "2x", "", " 2" and "2.0" are refused.
bool ParseNumber(const std::string& text, long long min, long long max, long long& value);

} // namespace tessaly::cli
