// tessaly-cli's commands and their flags, each declared once: the parser, the help, the
// manual and the shells' completions are made from these tables.
#pragma once

#include "cli/Commands.h"
#include "cli/Flags.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::cli {

struct TCommand {
    const char* Name;
    const char* Operands; // as the help's usage line shows them
    const char* Summary;  // its lines split by '\n'
    // Its flags, bound to args and lists; null: none but --help.
    TFlags (*Flags)(TConvertArguments& args, std::vector<std::string>& lists);
    int (*Run)(const TCommand& command, const std::vector<std::string>& args);
};

const std::vector<TCommand>& Commands();
// Null when there is no such command.
const TCommand* FindCommand(const std::string& name);

// The flags of run and convert; of convert alone (the lists named are read after the
// arguments); both; of probe.
TFlags CommonFlags(TConvertArguments& args);
TFlags ConvertFlags(TConvertArguments& args, std::vector<std::string>& lists);
TFlags AllConvertFlags(TConvertArguments& args, std::vector<std::string>& lists);
TFlags ProbeFlags(TConvertArguments& args, std::vector<std::string>& lists);
TFlags ReportFlags(TConvertArguments& args, std::vector<std::string>& lists);
TFlags PresetsFlags(TConvertArguments& args, std::vector<std::string>& lists);

// The exit statuses of run and convert with their meanings.
const std::vector<std::pair<const char*, const char*>>& ExitStatuses();
std::string ExitStatusLines();

// The whole usage (tessaly-cli --help) and one command's help.
void Usage(FILE* out);
void CommandHelp(const TCommand& command, FILE* out);
// The commands' lines of the usage.
std::string CommandLines();

// A usage error: its line (when not empty), then where to read more; the exit status.
int UsageError(const std::string& command, const std::string& line);
// Parses a command's arguments against its flags: 0 when they are usable (operands in
// operands), -1 after printing the help, else the exit status after printing why.
int ParseCommand(const TCommand& command, const std::vector<std::string>& args, const TFlags& flags,
                 std::vector<std::string>& operands);
// The same for run or convert into args, with --from-list's files read and the operands
// checked.
int ParseArguments(const TCommand& command, const std::vector<std::string>& argv,
                   TConvertArguments& args);

} // namespace tessaly::cli
