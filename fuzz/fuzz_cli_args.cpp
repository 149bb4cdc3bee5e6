// tessaly-cli's arguments over any text: the argument loop of run and convert with --from-list
// and --shard, then the shares of the files it found. Before the first NUL byte: one argument a
// line (the first names the command); after it: the list that "-" (standard input) and the
// file "list" hold.
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <set>
#include <unistd.h>

#include "cli/CommandTable.h"

namespace {

using namespace tessaly;

// Only names of the scratch folder may be read as lists: a device or /proc would never end.
bool SafeList(const std::string& name) {
    return name.find('/') == name.npos;
}

void CheckShard(int index, int count) {
    int again = 0, of = 0;
    fuzz::Check(index >= 1 && index <= count, "a shard out of range was taken");
    fuzz::Check(cli::ParseShard(std::to_string(index) + "/" + std::to_string(count), again, of) &&
                    again == index && of == count,
                "a shard does not read back");
}

// Every shard of the count together: each file once, at its first place, and only there.
void CheckShares(const std::vector<std::string>& files, int count) {
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const std::string& file : files)
        if (seen.insert(file).second)
            unique.push_back(file);
    std::vector<std::string> merged(unique.size());
    size_t total = 0;
    for (int index = 1; index <= count; ++index) {
        const std::vector<std::string> mine = cli::ShardFiles(files, index, count);
        total += mine.size();
        for (size_t i = 0; i < mine.size(); ++i) {
            const size_t place = size_t(index - 1) + i * size_t(count);
            fuzz::Check(place < unique.size() && unique[place] == mine[i],
                        "a shard holds a file out of its place");
            merged[place] = mine[i];
        }
    }
    fuzz::Check(total == unique.size() && merged == unique, "the shards miss or repeat files");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzz::FreshFolder("-cli");
    static const bool moved = chdir(folder.c_str()) == 0;
    fuzz::Check(moved, "cannot enter the scratch folder");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t nul = text.find('\0');
    const std::string_view list = nul == text.npos ? std::string_view() : text.substr(nul + 1);
    fuzz::WriteFile(folder + "/list", list);
    // A fresh standard input for each input: "-" reads the list from the start.
    fuzz::Check(std::freopen((folder + "/list").c_str(), "r", stdin) != nullptr,
                "cannot read the list as standard input");

    std::vector<std::string> arguments = {"tessaly-cli"};
    for (std::string_view line : fuzz::Split(text.substr(0, nul), '\n'))
        arguments.emplace_back(line);
    if (arguments.size() < 2 || arguments.size() > 64)
        return 0;
    for (size_t i = 2; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--from-list" && !SafeList(arguments[i + 1]))
            return 0;

    const bool convert = arguments[1] != "run";
    cli::TConvertArguments args;
    const cli::TCommand* command = cli::FindCommand(convert ? "convert" : "run");
    if (cli::ParseArguments(*command, std::vector<std::string>(arguments.begin() + 2,
                                                               arguments.end()),
                            args) != 0)
        return 0;
    fuzz::Check(convert || args.Files.size() == 2, "run takes other than two files");
    fuzz::Check(args.Jobs >= 1 && args.Threads >= 0, "a count out of range was taken");
    CheckShard(args.ShardIndex, args.ShardCount);
    for (const std::string& file : args.Files)
        fuzz::Check(file.find('\n') == file.npos, "a file name holds a line break");
    // Many shards of a long list would only repeat the same work.
    if (args.ShardCount <= 16 || args.Files.size() <= 16)
        CheckShares(args.Files, std::min(args.ShardCount, 64));
    else
        (void)cli::ShardFiles(args.Files, args.ShardIndex, args.ShardCount);
    return 0;
}
