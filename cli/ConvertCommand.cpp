#include "cli/Commands.h"

#include "app/formats/IniFile.h"
#include "app/formats/frm_ConvertOptionsLogic.h"
#include "app/formats/untCommon.h"
#include "app/formats/untConstItems.h"

#include <cstdio>
#include <strings.h>

namespace tessaly::cli {

namespace {

// The preset's position from an index or a title (letter case ignored), or -1.
int FindPreset(const std::vector<std::string>& titles, const std::string& wanted) {
    char* end = nullptr;
    long index = std::strtol(wanted.c_str(), &end, 10);
    if (!wanted.empty() && *end == '\0')
        return index >= 0 && index < long(titles.size()) ? int(index) : -1;
    for (size_t i = 0; i < titles.size(); ++i)
        if (strcasecmp(titles[i].c_str(), wanted.c_str()) == 0)
            return int(i);
    return -1;
}

} // namespace

int PresetsCommand() {
    TIniFile ini(SettingsFileName());
    const int count = CataloguePresetCount(ini);
    for (int i = 0; i < count; ++i)
        std::printf("%2d  %s\n", i,
                    ini.ReadString("VideoFormat" + std::to_string(i), "Title", "").c_str());
    return 0;
}

int ConvertCommand(const TConvertArguments& args) {
    TEngineComponent component;
    if (!PrepareComponent(component, args))
        return 1;

    TDialogPlatform platform;
    platform.IsCdRom = IsCdRomPath;
    platform.ShowInformation = [](const std::string& text) {
        std::fprintf(stderr, "tessaly-cli: %s\n", text.c_str());
    };
    int failures = 0;
    for (const std::string& file : args.Files) {
        // Each file goes through the same steps as an Add in the window.
        TAVProbe& probe = component.Probe();
        if (!probe.LoadFile(file, "")) {
            std::fprintf(stderr, "tessaly-cli: %s\n",
                         NameFile(file, probe.LastErrorText()).c_str());
            ++failures;
            continue;
        }
        TfrmConvertOptionsLogic dialog(SettingsFileName(), FactoryFileName(), platform);
        dialog.FormCreate();
        dialog.SetProbe(&probe);
        if (!args.Preset.empty()) {
            int preset = FindPreset(dialog.PresetTitles, args.Preset);
            if (preset < 0) {
                std::fprintf(stderr, "tessaly-cli: no preset '%s' (see tessaly-cli presets)\n",
                             args.Preset.c_str());
                return 2;
            }
            dialog.SelectPreset(preset);
        }
        if (dialog.PresetIndex < 0) {
            std::fprintf(stderr, "tessaly-cli: no preset is selected (see tessaly-cli presets)\n");
            return 2;
        }
        if (!args.Quality.empty()) {
            const int level = FindListEntry(QualityLevels, args.Quality);
            if (!dialog.QualityBased || level < 0) {
                std::fprintf(stderr,
                             dialog.QualityBased
                                 ? "tessaly-cli: no quality level '%s' (Best, High, Standard, "
                                   "Small)\n"
                                 : "tessaly-cli: the preset has no quality levels ('%s')\n",
                             args.Quality.c_str());
                return 2;
            }
            dialog.Quality = level;
        }
        if (args.Loudness) {
            if (!dialog.LoudnessOffered) {
                std::fprintf(stderr, "tessaly-cli: the preset offers no loudness normalisation\n");
                return 2;
            }
            dialog.Loudness = true;
        }
        // What the dialog would say of streams the container cannot take; they are re-encoded
        // or left out as it says.
        for (const std::string& problem : dialog.ProblemTexts())
            std::fprintf(stderr, "tessaly-cli: %s: %s\n", file.c_str(), problem.c_str());
        if (!args.OutputDir.empty()) {
            dialog.ChooseFolderMode(1);
            dialog.OutPath = args.OutputDir.back() == '/' ? args.OutputDir : args.OutputDir + "/";
        }
        if (args.Overwrite)
            dialog.Overwrite = true;
        if (!dialog.CanClose(true)) {
            ++failures;
            probe.Close();
            continue;
        }
        TOutputOptions out;
        TInputOptions in;
        dialog.BuildOutputOptions(out);
        dialog.BuildInputOptions(in);
        probe.Close();
        std::string error;
        if (!AddCommandOptions(args, in, out, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return 2;
        }
        const int index = component.CreateTask(file, &in);
        if (index < 0) {
            std::fprintf(stderr, "tessaly-cli: %s\n", OpenFailureText(component, file, in).c_str());
            ++failures;
            continue;
        }
        if (!component.AssignTaskOutput(index, out.FileName, &out)) {
            std::fprintf(stderr, "tessaly-cli: %s\n",
                         NameFile(file, component.LastErrorText()).c_str());
            component.DeleteTask(index);
            ++failures;
            continue;
        }
        if (!args.Quiet)
            std::fprintf(stderr, "%s -> %s\n", file.c_str(), out.FileName.c_str());
    }
    int result = component.TaskCount() ? RunWithProgress(component, args.Jobs, args) : 0;
    return failures && result == 0 ? 1 : result;
}

} // namespace tessaly::cli
