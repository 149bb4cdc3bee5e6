// The flags of tessaly-cli's commands, each declared once: the parser and the usage's lines
// come from the same table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaly::cli {

struct TFlag {
    std::string Name;  // "--preset"
    std::string Value; // what it takes, as the usage shows it ("N|TITLE"); empty: a switch
    std::string Help;  // the usage's description, its lines split by '\n'
    // Takes the value (empty for a switch); false ends the parse as a usage error, after it
    // said why.
    std::function<bool(const std::string& value)> Take;
};

using TFlags = std::vector<TFlag>;

// The usage's lines for the flags: name and value, then the description from column 30.
std::string FlagLines(const TFlags& flags);

// Goes through args in order: a flag of the table takes the next argument as its value; any
// other argument starting with "--", or a flag with no value left, is unknown (named in
// unknown); the rest are operands. False at the first unknown flag or refused value.
bool ParseFlags(const std::vector<std::string>& args, const TFlags& flags,
                std::vector<std::string>& operands, std::string& unknown);

} // namespace tessaly::cli
