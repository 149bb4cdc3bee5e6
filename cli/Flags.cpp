/*
 * Turns one table of flags into both the usage text and the parser. FlagLines lays out the
 * entries; ParseFlags finds an argument's entry by its exact name and hands the value to Take, and
 * the entry's Value text decides whether a following argument is consumed.
 */
#include "cli/Flags.h"

#include <algorithm>

namespace tessaly::cli {

std::string FlagLines(const TFlags& flags) {
    constexpr size_t HelpColumn = 29;
    std::string lines;
    for (const TFlag& flag : flags) {
        std::string line = "  " + flag.Name + (flag.Value.empty() ? "" : " " + flag.Value);
        // At least two spaces: "  --preset N|TITLE" is 18 wide and gets 11, while a line of 28
        // gets 2 and pushes its help right.
        line.append(line.size() + 2 > HelpColumn ? 2 : HelpColumn - line.size(), ' ');
        size_t from = 0;
        while (true) {
            const size_t end = flag.Help.find('\n', from);
            line += flag.Help.substr(from, end - from) + "\n";
            if (end == std::string::npos)
                break;
            line.append(HelpColumn, ' ');
            from = end + 1;
        }
        lines += line;
    }
    return lines;
}

bool ParseFlags(const std::vector<std::string>& args, const TFlags& flags,
                std::vector<std::string>& operands, std::string& unknown) {
    // Stays empty when Take refuses a value, which tells that case from an unknown flag.
    unknown.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            operands.push_back(arg);
            continue;
        }
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const TFlag& f) { return f.Name == arg; });
        const bool takesValue = flag != flags.end() && !flag->Value.empty();
        if (flag == flags.end() || (takesValue && i + 1 >= args.size())) {
            unknown = arg;
            return false;
        }
        // The next argument is the value even if it starts with "--".
        if (!flag->Take(takesValue ? args[++i] : std::string()))
            return false;
    }
    return true;
}

} // namespace tessaly::cli
