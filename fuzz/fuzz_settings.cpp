// The settings reader and the preset catalogue over any text, as the user's Tessaly.ini: a write
// of one key changes what reads find of that key alone, the catalogue counts only presets that
// are there, each of them builds a task's records, and a damaged file is mended into one that
// offers the shipped presets.
#include "fuzz/FuzzSupport.h"

#include "presets/IniFile.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "presets/untCommon.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

using namespace tessaly;
using TName = std::pair<std::string, std::string>; // section, key

const std::string Absent = "\x01";
const std::string Shipped = TESSALY_CATALOGUE_DIR "/Tessaly.ini";
// Each input builds a few presets' records, from a place it picks: more would only repeat the
// same reads of a long file.
constexpr int PresetsBuilt = 8;

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == text.npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Folded(std::string_view name) {
    std::string folded(Trim(name));
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

// The names the text seems to hold, by a rough look of our own: reads of names the reader does
// not see as keys simply find nothing.
std::vector<TName> NamesIn(std::string_view text) {
    std::vector<TName> names = {{"Options", "FormatNum"}, {"Options", "OutputFormat"}};
    std::string section;
    for (std::string_view line : tessaly::fuzz::Split(text, '\n')) {
        if (names.size() >= 256)
            break;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (const size_t close = line.find(']'); close != line.npos)
                section = Trim(line.substr(1, close - 1));
            continue;
        }
        if (const size_t equals = line.find('='); equals != line.npos && equals > 0)
            names.push_back({section, std::string(Trim(line.substr(0, equals)))});
    }
    return names;
}

void CheckTypedReads(const TIniFile& ini, const TName& name) {
    const auto& [section, key] = name;
    const int low = ini.ReadInteger(section, key, 0), high = ini.ReadInteger(section, key, 1);
    // An integer reads the same whatever the fallback; so does a flag made of it.
    if (low == high)
        tessaly::fuzz::Check(ini.ReadBool(section, key, false) == (low != 0) &&
                                 ini.ReadBool(section, key, true) == (low != 0),
                             "[" + section + "] " + key + " reads as " + std::to_string(low) +
                                 " but not as that flag");
}

// Reads agree before and after one key is written, but for that key, which reads as written.
void CheckWrite(const std::string& file, const std::vector<TName>& names, const TName& written,
                const std::string& value) {
    std::map<TName, std::string> before;
    {
        const TIniFile ini(file);
        for (const TName& name : names)
            before[name] = ini.ReadString(name.first, name.second, Absent);
    }
    try {
        TIniFile ini(file);
        ini.WriteString(written.first, written.second, value);
        tessaly::fuzz::Check(ini.ReadString(written.first, written.second, Absent) == value,
                             "a written key reads otherwise from the same object");
    } catch (const std::invalid_argument&) {
        return; // a name the format cannot hold
    } catch (const std::exception& e) {
        tessaly::fuzz::Fail(std::string("a write into the scratch folder failed: ") + e.what());
    }
    const TIniFile ini(file);
    const std::string section = Folded(written.first), key = Folded(written.second);
    for (const auto& [name, old] : before) {
        const bool same = Folded(name.first) == section && Folded(name.second) == key;
        const std::string now = ini.ReadString(name.first, name.second, Absent);
        tessaly::fuzz::Check(now == (same ? value : old),
                             "after writing [" + written.first + "] " + written.second + ", [" +
                                 name.first + "] " + name.second + " reads '" + now +
                                 "' instead of '" + (same ? value : old) + "'");
    }
}

// The catalogue as the output format dialog and tessaly-cli convert read it.
void CheckCatalogue(const std::string& file, unsigned pick) {
    const TIniFile ini(file);
    const int stated = ini.ReadInteger("Options", "FormatNum", 0);
    const int count = CataloguePresetCount(ini);
    tessaly::fuzz::Check(count >= 0 && count <= std::max(stated, 0), "preset count out of range");
    for (int i = 0; i < count; ++i)
        tessaly::fuzz::Check(ini.SectionExists("VideoFormat" + std::to_string(i)),
                             "a counted preset has no section");
    tessaly::fuzz::Check(CatalogueDamage(file).empty() == (stated > 0 && count == stated),
                         "the damage found disagrees with the count");

    static TAVProbe probe;
    static const bool loaded = [] {
        const char* media = std::getenv("TESSALY_FUZZ_MEDIA");
        return media && probe.LoadFile(media, "");
    }();
    TfrmConvertOptionsLogic dialog(file, file, TDialogPlatform{});
    dialog.FormCreate();
    dialog.SetProbe(loaded ? &probe : nullptr);
    tessaly::fuzz::Check(int(dialog.PresetTitles.size()) == count, "titles differ from the count");
    for (int k = 0; k < std::min(count, PresetsBuilt); ++k) {
        dialog.SelectPreset(int((pick + unsigned(k)) % unsigned(count)));
        dialog.RestoreVideo();
        dialog.RestoreAudio();
        TOutputOptions out;
        TInputOptions in;
        dialog.BuildOutputOptions(out);
        dialog.BuildInputOptions(in);
        (void)dialog.ProblemTexts();
        (void)dialog.Repeater();
    }
}

// A damaged file is set aside and the shipped one takes its place; an older one gains the
// newer presets.
void CheckMended(const std::string& file) {
    const std::string warning = PrepareUserSettings(file, Shipped);
    const bool replaced = warning.find("the shipped presets are used again") != warning.npos;
    if (!warning.empty() && !replaced)
        tessaly::fuzz::Fail("mending the settings failed: " + warning);
    tessaly::fuzz::Check(CatalogueDamage(file).empty(), "the mended settings are damaged");
    tessaly::fuzz::Check(CataloguePresetCount(TIniFile(file)) >=
                             CataloguePresetCount(TIniFile(Shipped)),
                         "the mended settings lack shipped presets");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessaly::fuzz::Initialize();
    const std::string folder = tessaly::fuzz::FreshFolder("-settings");
    const std::string file = folder + "/Tessaly.ini";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessaly::fuzz::WriteFile(file, text);

    const std::vector<TName> names = NamesIn(text);
    {
        const TIniFile ini(file);
        for (const TName& name : names)
            CheckTypedReads(ini, name);
    }
    // Values that need quotes, or look like other lines, when stored.
    static const std::string Values[] = {"",      "x",           " padded ", "\"quoted\"",
                                         "a=b;c", "[Options]",   "\t",       "\"",
                                         "0x10",  "Ünïcödé, ok", "#x",       "\"a\" b \"c\""};
    const unsigned pick = size ? data[0] ^ data[size - 1] : 0;
    const TName target =
        pick % 5 == 0 ? TName{"New Section", "New Key"} : names[(pick / 5) % names.size()];
    CheckWrite(file, names, target, Values[(pick / 3) % std::size(Values)]);

    CheckCatalogue(file, pick);
    CheckMended(file);
    return 0;
}
