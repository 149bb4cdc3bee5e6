/*
 * Lays out a flag table as help text and applies a command line to the same table. ParseFlags
 * walks the arguments once and calls a flag's Take as soon as its value is known, so flags act in
 * the order typed and those before an error have already acted. ParseNumber turns text into a
 * bounded integer and writes its result only on success.
 */
#include "cli/Flags.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tessaly::cli {

std::string FlagLines(const TFlags& flags) {
    constexpr size_t HelpColumn = 29;
    std::string lines;
    for (const TFlag& flag : flags) {
        std::string line = "  " + flag.Name + (flag.Value.empty() ? "" : " " + flag.Value);
        // Pads to the help column, or adds two spaces when the name is too long: "  --preset
        // N|TITLE" is 18 characters and gets 11 spaces.
        line.append(line.size() + 2 > HelpColumn ? 2 : HelpColumn - line.size(), ' ');
        size_t from = 0;
        while (true) {
            const size_t end = flag.Help.find('\n', from);
            // On the last line end is npos; substr cuts the huge count down to what remains.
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

TParse ParseFlags(const std::vector<std::string>& args, const TFlags& flags,
                  std::vector<std::string>& operands, std::string& error) {
    error.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "-h" || arg == "--help")
            return TParse::Help;
        // Only names with two dashes split, at the first '=': "--a=b=c" gives "--a" the value
        // "b=c".
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto flag = std::find_if(flags.begin(), flags.end(),
                                       [&](const TFlag& f) { return f.Name == name; });
        if (flag == flags.end()) {
            error = "unknown option '" + name + "'";
            return TParse::UsageError;
        }
        std::string value;
        if (flag->Value.empty()) {
            if (equals != std::string::npos) {
                error = "option " + name + " takes no value";
                return TParse::UsageError;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value even when it starts with '-'.
            value = args[++i];
        } else {
            error = "option " + name + " needs a value";
            return TParse::UsageError;
        }
        if (!flag->Take(value))
            return TParse::UsageError;
    }
    return TParse::Ok;
}

bool ParseNumber(const std::string& text, long long min, long long max, long long& value) {
    // strtoll itself would skip leading spaces and take a '+', so the first character is checked
    // here.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

} // namespace tessaly::cli
