/*
 * Writes conversion results as JSON lines and merges such files into one table or report. TReport
 * builds each line without holding its lock and takes it only to write, so several threads can
 * share one report. ReportMergeCommand first reads every file into a map keyed by source, then
 * prints and counts what is left there. The counts go through the same ExitStatus that ends a
 * conversion run.
 */
#include "cli/Report.h"

#include "cli/Commands.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace tessaly::cli {

namespace {

using json = nlohmann::ordered_json;

// Negative means unknown in a TReportEntry and becomes null; 0 is a real value and stays.
json Known(double value) {
    return value < 0 ? json(nullptr) : json(value);
}

json Known(int64_t value) {
    return value < 0 ? json(nullptr) : json(value);
}

// A list of pairs rather than one object, so that the order and any repeated name survive.
json Options(const std::vector<std::pair<std::string, std::string>>& options) {
    json list = json::array();
    for (const auto& [name, value] : options)
        list.push_back({{"name", name}, {"value", value}});
    return list;
}

} // namespace

bool TReport::Open(const std::string& name, std::string& error) {
    if (name == "-") {
        // Owned stays false, so the destructor leaves standard output open.
        Out = stdout;
        return true;
    }
    // Appended to: the shards of an array may share one file, each line written whole.
    Out = std::fopen(name.c_str(), "a");
    if (!Out) {
        error = "cannot write the report '" + name + "': " + std::strerror(errno);
        return false;
    }
    // Set only once fopen has succeeded, so the destructor never closes a null file.
    Owned = true;
    return true;
}

TReport::~TReport() {
    if (Owned)
        std::fclose(Out);
}

void TReport::Write(const TReportEntry& entry) {
    // Without an open report this does nothing, so a caller need not ask first.
    if (!Out)
        return;
    // The speed is converted time over wall time: 120 seconds of output made in 40 gives 3.
    json line = {
        {"schema", "tessaly-report"},
        {"version", ReportVersion},
        {"source", entry.Source},
        {"output", entry.Output.empty() ? json(nullptr) : json(entry.Output)},
        {"preset",
         {{"index", entry.PresetIndex},
          {"title", entry.PresetTitle},
          {"quality", entry.Quality.empty() ? json(nullptr) : json(entry.Quality)}}},
        {"input_options", Options(entry.InputOptions)},
        {"output_options", Options(entry.OutputOptions)},
        {"result", entry.Result},
        {"message", entry.Message.empty() ? json(nullptr) : json(entry.Message)},
        {"duration_in", Known(entry.DurationIn)},
        {"duration_out", Known(entry.DurationOut)},
        {"size_in", Known(entry.SizeIn)},
        {"size_out", Known(entry.SizeOut)},
        {"wall_seconds", entry.WallSeconds},
        {"processor_seconds", entry.ProcessorSeconds},
        {"speed", entry.WallSeconds > 0 && entry.DurationOut > 0
                      ? json(entry.DurationOut / entry.WallSeconds)
                      : json(nullptr)},
    };
    // The key is left out altogether when there is no plan, unlike the unknown values above, which
    // are null.
    if (!entry.Streams.empty()) {
        json streams = json::array();
        for (const TReportStream& stream : entry.Streams)
            streams.push_back(
                {{"index", stream.Index},
                 {"kind", stream.Kind},
                 {"codec", stream.Codec},
                 {"action", stream.Action},
                 {"encoder", stream.Encoder.empty() ? json(nullptr) : json(stream.Encoder)}});
        line["streams"] = streams;
    }
    // An indent of -1 keeps the object on one line, and line breaks inside texts are escaped, so
    // one entry is one line. Invalid UTF-8 is replaced, as dump would otherwise throw.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard guard(Lock);
    std::fwrite(text.data(), 1, text.size(), Out);
    std::fflush(Out);
}

int ReportMergeCommand(const std::vector<std::string>& files, bool asJson) {
    std::map<std::string, json> last; // by source
    bool damaged = false;
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "tessaly-cli: cannot read the report '%s': %s\n", file.c_str(),
                         std::strerror(errno));
            // Ends the merge before anything is printed, as printing starts only after all files
            // are read.
            return esUsage;
        }
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            // Counts blank lines too, so that the number in a message matches the file.
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            // With exceptions off, bad JSON comes back as a discarded value, which the check below
            // catches.
            json entry = json::parse(line, nullptr, false);
            // A line cut short (a machine that died writing it) is said and left out.
            if (entry.is_discarded() || !entry.is_object() || !entry.contains("source") ||
                !entry["source"].is_string() || !entry.contains("result")) {
                std::fprintf(stderr, "tessaly-cli: %s:%d: not a report line\n", file.c_str(),
                             number);
                damaged = true;
                continue;
            }
            // Copied out first, because the next line moves the entry away.
            const std::string source = entry["source"].get<std::string>();
            // Later means later in the order of the files given and of their lines; no time is
            // compared. A source that is "failed" in the first file and "done" in the second
            // counts once, as done.
            last[source] = std::move(entry);
        }
    }
    TTally tally;
    double wall = 0, processor = 0;
    for (const auto& line : last) {
        // Named apart: clang 14 cannot capture structured bindings in a lambda.
        const std::string& source = line.first;
        const json& entry = line.second;
        // A result that is not a string becomes empty and is counted as failed below.
        const std::string result =
            entry["result"].is_string() ? entry["result"].get<std::string>() : "";
        ++(result == "done"                 ? tally.Done
           : result == "done with warnings" ? tally.Warned
           : result == "skipped"            ? tally.Skipped
           : result == "stopped"            ? tally.Stopped
                                            : tally.Failed);
        // A missing or null number counts as 0, so an incomplete entry still gets its row and
        // leaves the sums usable.
        auto number = [&](const char* key) {
            return entry.contains(key) && entry[key].is_number() ? entry[key].get<double>() : 0.0;
        };
        wall += number("wall_seconds");
        processor += number("processor_seconds");
        // Entries are printed as read, with any keys not known here, and without the summary, so
        // that the output can be merged again.
        if (asJson) {
            std::printf("%s\n", entry.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
            continue;
        }
        const std::string output = entry.contains("output") && entry["output"].is_string()
                                       ? entry["output"].get<std::string>()
                                       : "-";
        std::printf("%-18s %8.1f  %s -> %s\n", result.c_str(), number("wall_seconds"),
                    source.c_str(), output.c_str());
    }
    if (!asJson)
        std::printf("%zu files: %d done, %d done with warnings, %d failed, %d skipped, %d "
                    "stopped; %.1f s converting, %.1f s of processor time\n",
                    last.size(), tally.Done, tally.Warned, tally.Failed, tally.Skipped,
                    tally.Stopped, wall, processor);
    const int status = ExitStatus(tally);
    // A damaged line only turns full success into esFailed; any other status, esWarnings included,
    // is kept.
    return status == esDone && damaged ? esFailed : status;
}

} // namespace tessaly::cli
