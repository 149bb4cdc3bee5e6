// Writes the manual pages of tessaly-cli and tessaly and the shells' completions of tessaly-cli
// from the tables the programs parse with, so that none of them can drift from --help:
//   tessaly-mkmanual VERSION FOLDER
#include "app/CommandLine.h"
#include "cli/CommandTable.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tessaly;
using namespace tessaly::cli;

// Text for roff: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(const std::string& text) {
    // Works in two passes. Escaping comes first, because the "\&" put before a control character
    // in the second pass would otherwise have its own backslash escaped and be printed.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    std::string safe;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A help line such as ".ini files" would be read as a request and vanish from the page;
        // "\&" prints nothing but moves the dot off the line's start.
        if (!line.empty() && (line[0] == '.' || line[0] == '\''))
            line = "\\&" + line;
        // Each line ends with a newline whether or not the text did, so callers can append the
        // next request directly. Empty text stays empty.
        safe += line + "\n";
    }
    return safe;
}

// A word for roff, within a line.
std::string RoffWord(const std::string& text) {
    const std::string line = Roff(text);
    // Drops the newline that Roff adds. For empty text the length wraps round to the largest
    // value, and substr still returns an empty string.
    return line.substr(0, line.size() - 1);
}

std::string Upper(std::string text) {
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A help text's lines as one paragraph.
std::string Joined(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

// The flags of a command, with the help's own --help.
TFlags FlagsOf(const TCommand& command) {
    // The command's function needs somewhere to bind its flags, so it gets throwaway targets;
    // nothing is parsed here and only the flags' descriptions are used.
    TConvertArguments args;
    std::vector<std::string> lists;
    // A command may have no flag function; its list then holds just --help.
    TFlags flags = command.Flags ? command.Flags(args, lists) : TFlags{};
    for (TFlag& flag : flags)
        flag.Take = nullptr; // bound to the locals above
    flags.push_back({"--help", "", "show this help", nullptr});
    return flags;
}

// Makes one .TP entry per flag: the tag line with the name in bold and any value in italics, then
// the help. A flag "--preset" with value "N" starts as "\fB\-\-preset\fR \fIN\fR".
std::string FlagItems(const TFlags& flags) {
    std::string page;
    for (const TFlag& flag : flags) {
        page += ".TP\n\\fB" + RoffWord(flag.Name) + "\\fR";
        if (!flag.Value.empty())
            page += " \\fI" + RoffWord(flag.Value) + "\\fR";
        page += "\n" + Roff(Joined(flag.Help));
    }
    return page;
}

std::string CliPage(const std::string& version) {
    // The empty third field of .TH is the date, so the page depends only on the version and the
    // tables.
    std::string page = ".TH TESSALY\\-CLI 1 \"\" \"Tessaly " + version + "\" \"User Commands\"\n";
    page += ".SH NAME\ntessaly\\-cli \\- convert media files with Tessaly's engine and presets\n";
    page += ".SH SYNOPSIS\n";
    // Operands is tested by its first character, so it must be a string, "" for none, and not
    // null. Roff ends the operands with a newline, which puts .br on a line of its own.
    for (const TCommand& command : Commands())
        page += ".B tessaly\\-cli " + RoffWord(command.Name) + "\n" +
                (*command.Operands ? Roff(command.Operands) : "") + ".br\n";
    page += ".B tessaly\\-cli\n\\-\\-help | \\-\\-version\n";
    page += ".SH DESCRIPTION\n" +
            Roff("tessaly-cli gives the window's engine and output format presets to the "
                 "terminal. Each command takes -h or --help for its own flags. A flag's value "
                 "follows it (--preset 3) or an '=' (--preset=3); -- ends the flags, so that the "
                 "files after it may begin with '-'.");
    page += ".SH COMMANDS\n";
    for (const TCommand& command : Commands())
        page += ".TP\n\\fB" + std::string(command.Name) + "\\fR\n" + Roff(Joined(command.Summary));
    for (const TCommand& command : Commands())
        page += ".SH OPTIONS OF " + Upper(command.Name) + "\n" + FlagItems(FlagsOf(command));
    page += ".SH EXIT STATUS\nOf run and convert:\n";
    for (const auto& [status, meaning] : ExitStatuses())
        page += ".TP\n\\fB" + RoffWord(status) + "\\fR\n" + Roff(meaning);
    // The font escape before ".tessaly\-done" also keeps its dot from starting the line, where
    // roff would take it for a request.
    page += ".SH FILES\n.TP\n\\fI$XDG_CONFIG_HOME/Tessaly/Tessaly.ini\\fR\n" +
            Roff("The user's settings and presets (~/.config/Tessaly/ by default), shared with "
                 "the window.") +
            ".TP\n\\fI.tessaly\\-done\\fR\n" +
            Roff("Beside the outputs: the record of completed conversions that --skip-done "
                 "reads.");
    page += ".SH SEE ALSO\n.BR tessaly (1)\n";
    return page;
}

std::string WindowPage(const std::string& version) {
    std::string page = ".TH TESSALY 1 \"\" \"Tessaly " + version + "\" \"User Commands\"\n";
    // Roff's closing newline is what lets the next .SH start a line here and after the operands.
    page += ".SH NAME\ntessaly \\- " + Roff(WindowSummary);
    page += ".SH SYNOPSIS\n.B tessaly\n[\\fIOPTIONS\\fR] " + Roff(WindowOperands);
    page += ".SH DESCRIPTION\n" +
            Roff("The desktop converter: add media files to the list, pick an output format "
                 "preset for each and convert the list with live progress, pause, resume and "
                 "stop. One window per user session: a later start hands its files to the "
                 "window that is open.");
    page += ".SH OPTIONS\n";
    // An option with an empty Short shows its long form alone; with "h" and "help" the tag reads
    // "-h, --help".
    for (const TWindowOption& option : WindowOptions)
        page += ".TP\n" + (*option.Short ? "\\fB\\-" + std::string(option.Short) + "\\fR, " : "") +
                "\\fB\\-\\-" + option.Long + "\\fR\n" + Roff(option.Help);
    page += ".TP\n\\fIFILE\\fR...\n" + Roff(WindowOperandsHelp);
    page += ".SH FILES\n.TP\n\\fI$XDG_CONFIG_HOME/Tessaly/Tessaly.ini\\fR\n" +
            Roff("The user's settings and presets.") +
            ".TP\n\\fI$XDG_STATE_HOME/Tessaly/queue.json\\fR\n" +
            Roff("The job list, restored at the next start (~/.local/state/Tessaly/ by "
                 "default; moved there from the settings folder of earlier versions).") +
            ".TP\n\\fI$XDG_CACHE_HOME/Tessaly/thumbnails/\\fR\n" +
            Roff("The list's pictures of its sources, kept between sessions; safe to delete.");
    page += ".SH SEE ALSO\n.BR tessaly\\-cli (1)\n";
    return page;
}

// How a flag's value is completed: from its choices, as a folder, as a file, or not at all.
enum class TValueKind { None, Choices, Folder, File };

// Choices win over the value's name. None covers both a flag without a value and one whose value
// cannot be guessed, such as a number, so the callers look at Value again to tell them apart.
TValueKind KindOf(const TFlag& flag) {
    if (!flag.Choices.empty())
        return TValueKind::Choices;
    if (flag.Value == "DIR")
        return TValueKind::Folder;
    if (flag.Value == "FILE" || flag.Value == "LIST")
        return TValueKind::File;
    return TValueKind::None;
}

// The words are not quoted, so the shells split the result at spaces; a name or choice must not
// contain one.
std::string Words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// Builds one function that decides in order: the command's name at the first word, then a value if
// the previous word is a flag that takes one, then flags or files. Each earlier step returns, so
// the later ones do not add to its answer.
std::string Bash() {
    std::string script =
        "# bash completion for tessaly-cli (generated)\n"
        "_tessaly_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command=${COMP_WORDS[1]} flags=\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W '";
    std::vector<std::string> names;
    for (const TCommand& command : Commands())
        names.push_back(command.Name);
    script += Words(names) + " --help --version' -- \"$cur\"))\n        return\n    fi\n";
    script += "    case $command in\n";
    for (const TCommand& command : Commands()) {
        std::vector<std::string> flags;
        std::string values;
        // One pass fills two things: the flags offered for a word starting with "-", and the case
        // arms that complete the value after a flag.
        for (const TFlag& flag : FlagsOf(command)) {
            flags.push_back(flag.Name);
            switch (KindOf(flag)) {
            case TValueKind::Choices:
                values += "        " + flag.Name + ") COMPREPLY=($(compgen -W '" +
                          Words(flag.Choices) + "' -- \"$cur\")); return ;;\n";
                break;
            case TValueKind::Folder:
                values +=
                    "        " + flag.Name + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
                break;
            case TValueKind::File:
                values +=
                    "        " + flag.Name + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
                break;
            case TValueKind::None:
                // A value of unknown form gets an arm that returns with no suggestions; without it
                // the script would go on to offer files. A flag with no value gets no arm, so the
                // word after it is completed as usual.
                if (!flag.Value.empty())
                    values += "        " + flag.Name + ") return ;;\n";
                break;
            }
        }
        script += "    " + std::string(command.Name) + ")\n        flags='" + Words(flags) + "'\n";
        if (!values.empty())
            script += "        case $prev in\n" + values + "        esac\n";
        script += "        ;;\n";
    }
    // Reached when no value was due. For an unknown command flags is still empty, so a word
    // starting with "-" gets no suggestions.
    script += "    esac\n"
              "    case $cur in\n"
              "    -*) COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\")) ;;\n"
              "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
              "    esac\n"
              "}\n"
              "complete -o filenames -F _tessaly_cli tessaly-cli\n";
    return script;
}

// Single quotes for zsh and fish: a quote inside becomes '\''.
std::string Quoted(const std::string& text) {
    // The quote is closed, an escaped quote added and the quote reopened: "it's" becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Zsh() {
    std::string script = "#compdef tessaly-cli\n# zsh completion for tessaly-cli (generated)\n"
                         "_tessaly_cli() {\n"
                         "    local -a commands\n    commands=(\n";
    // _describe splits each entry at the colon into a name and its description, so a command's
    // name must not contain one.
    for (const TCommand& command : Commands())
        script +=
            "        " + Quoted(std::string(command.Name) + ":" + Joined(command.Summary)) + "\n";
    script += "    )\n"
              "    if (( CURRENT == 2 )); then\n"
              "        _describe command commands\n        return\n    fi\n"
              "    case $words[2] in\n";
    for (const TCommand& command : Commands()) {
        script += "    " + std::string(command.Name) + ")\n        _arguments";
        for (const TFlag& flag : FlagsOf(command)) {
            std::string help = Joined(flag.Help);
            // _arguments ends a flag's explanation at "]", so brackets in the help become
            // parentheses: "[default 3]" turns into "(default 3)".
            for (char& c : help)
                if (c == '[' || c == ']')
                    c = c == '[' ? '(' : ')';
            std::string argument = flag.Name + "[" + help + "]";
            switch (KindOf(flag)) {
            case TValueKind::Choices:
                // The specification goes on as ":message:action". A list in parentheses is the set
                // of allowed words, and below "_files -/" limits the files to folders.
                argument += ":" + flag.Value + ":(" + Words(flag.Choices) + ")";
                break;
            case TValueKind::Folder:
                argument += ":" + flag.Value + ":_files -/";
                break;
            case TValueKind::File:
                argument += ":" + flag.Value + ":_files";
                break;
            case TValueKind::None:
                // An action of a single space tells _arguments that a value must follow but cannot
                // be completed, so the next word is not taken for an operand.
                if (!flag.Value.empty())
                    argument += ":" + flag.Value + ": ";
                break;
            }
            // The line continuation goes before each specification, not after it, so the last line
            // of the _arguments call is free to end the command.
            script += " \\\n            " + Quoted(argument);
        }
        script += " \\\n            '*:file:_files'\n        ;;\n";
    }
    // zsh loads the file on first use as the function's body, so it has to call the function it
    // has just defined for that first completion to give results.
    script += "    esac\n}\n_tessaly_cli \"$@\"\n";
    return script;
}

// fish has no single function here: each line is an independent rule whose -n condition decides
// when it applies. File completion is switched off for the program as a whole and back on once a
// command has been typed.
std::string Fish() {
    std::string script = "# fish completion for tessaly-cli (generated)\n"
                         "complete -c tessaly-cli -f\n";
    std::vector<std::string> names;
    for (const TCommand& command : Commands())
        names.push_back(command.Name);
    // The condition lists every command, so the names are offered only until one of them is on the
    // line.
    for (const TCommand& command : Commands())
        script += "complete -c tessaly-cli -n 'not __fish_seen_subcommand_from " + Words(names) +
                  "' -a " + command.Name + " -d " + Quoted(Joined(command.Summary)) + "\n";
    for (const TCommand& command : Commands()) {
        const std::string when =
            " -n '__fish_seen_subcommand_from " + std::string(command.Name) + "'";
        script += "complete -c tessaly-cli" + when + " -F\n";
        for (const TFlag& flag : FlagsOf(command)) {
            // -l takes the name without its dashes, "--help" giving "help"; every flag's name must
            // therefore start with "--".
            script += "complete -c tessaly-cli" + when + " -l " + flag.Name.substr(2);
            switch (KindOf(flag)) {
            case TValueKind::Choices:
                // -x demands a value and shuts out files, leaving just the words listed; -r -F
                // below demands one too but keeps files.
                script += " -x -a " + Quoted(Words(flag.Choices));
                break;
            case TValueKind::Folder:
                script += " -x -a '(__fish_complete_directories)'";
                break;
            case TValueKind::File:
                script += " -r -F";
                break;
            case TValueKind::None:
                if (!flag.Value.empty())
                    script += " -x";
                break;
            }
            script += " -d " + Quoted(Joined(flag.Help)) + "\n";
        }
    }
    return script;
}

bool Write(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    // Closing before the check flushes the buffer, so that a full disk is noticed here and not
    // lost in the destructor.
    out.close();
    if (!out)
        std::fprintf(stderr, "tessaly-mkmanual: cannot write %s\n", name.c_str());
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: tessaly-mkmanual VERSION FOLDER\n");
        return 2;
    }
    // The added slash makes "man" into "man/tessaly-cli.1"; a second slash does no harm. The
    // folder must exist already, since opening a file does not create it.
    const std::string version = argv[1], folder = std::string(argv[2]) + "/";
    // The && chain stops at the first file that fails: those after it are neither built nor
    // written, those before it stay, and the exit code is 1.
    const bool written = Write(folder + "tessaly-cli.1", CliPage(version)) &&
                         Write(folder + "tessaly.1", WindowPage(version)) &&
                         Write(folder + "tessaly-cli.bash", Bash()) &&
                         Write(folder + "_tessaly-cli", Zsh()) &&
                         Write(folder + "tessaly-cli.fish", Fish());
    return written ? 0 : 1;
}
