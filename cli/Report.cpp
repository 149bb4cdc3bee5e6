#include "cli/Report.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tessaly::cli {

namespace {

using json = nlohmann::ordered_json;

json Known(double value) {
    return value < 0 ? json(nullptr) : json(value);
}

json Known(int64_t value) {
    return value < 0 ? json(nullptr) : json(value);
}

json Options(const std::vector<std::pair<std::string, std::string>>& options) {
    json list = json::array();
    for (const auto& [name, value] : options)
        list.push_back({{"name", name}, {"value", value}});
    return list;
}

} // namespace

bool TReport::Open(const std::string& name, std::string& error) {
    if (name == "-") {
        Out = stdout;
        return true;
    }
    // Appended to: the shards of an array may share one file, each line written whole.
    Out = std::fopen(name.c_str(), "a");
    if (!Out) {
        error = "cannot write the report '" + name + "': " + std::strerror(errno);
        return false;
    }
    Owned = true;
    return true;
}

TReport::~TReport() {
    if (Owned)
        std::fclose(Out);
}

void TReport::Write(const TReportEntry& entry) {
    if (!Out)
        return;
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
    const std::string text =
        line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard guard(Lock);
    std::fwrite(text.data(), 1, text.size(), Out);
    std::fflush(Out);
}

} // namespace tessaly::cli
