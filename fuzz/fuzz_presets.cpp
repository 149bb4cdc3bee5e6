// Today's presets (18 to 28) over any bytes, through their real encoders: x264, x265, SVT-AV1,
// VP9, AAC, Opus, MP3, FLAC, subtitles, copies and MP4's index first. The first byte picks the
// preset, its quality level and loudness tick; the rest is the source. The records are built as
// tessaly-cli convert builds them, from the shipped settings; 0.3 s of pictures no larger
// than 320 x 240 keeps each run short.
#include "fuzz/FuzzSupport.h"

#include "cli/Commands.h"
#include "engine/EngineComponent.h"
#include "media/ModuleLoader.h"
#include "presets/frm_ConvertOptionsLogic.h"

namespace {

const std::string Shipped = TESSALY_CATALOGUE_DIR "/Tessaly.ini";
const std::string Factory = TESSALY_CATALOGUE_DIR "/VideoFormat.dat";
constexpr int FirstPreset = 18, Presets = 11;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaly;
    if (size < 2)
        return 0;
    fuzz::Initialize();
    const std::string folder = fuzz::FreshFolder("-presets");
    const std::string source = folder + "/source";
    fuzz::WriteFile(source, data + 1, size - 1);

    TEngineComponent component;
    component.SetLogLevel(llQuiet);
    fuzz::Check(component.LoadMediaLibraries(DefaultLibraryFolder(), true),
                component.LastErrorText());
    component.CodecThreads = 1;
    TAVProbe& probe = component.Probe();
    if (!probe.LoadFile(source, ""))
        return 0;
    TfrmConvertOptionsLogic dialog(Shipped, Factory, TDialogPlatform{});
    dialog.FormCreate();
    dialog.SetProbe(&probe);
    const int preset = FirstPreset + data[0] % Presets;
    dialog.SelectPreset(preset);
    fuzz::Check(dialog.PresetIndex == preset,
                "the shipped settings lack preset " + std::to_string(preset));
    if (dialog.QualityBased)
        dialog.Quality = data[0] / Presets % 4;
    dialog.Loudness = dialog.LoudnessOffered && data[0] / Presets / 4 % 2;
    dialog.Overwrite = true;
    TOutputOptions out;
    TInputOptions in;
    dialog.BuildOutputOptions(out);
    dialog.BuildInputOptions(in);
    probe.Close();

    cli::TCommonArguments args;
    args.InputOptions = {{"max_pixels", std::to_string(320 * 240)}};
    args.OutputOptions = {{"t", "0.3"}, {"keep_partial", "0"}};
    std::string error;
    fuzz::Check(cli::AddCommandOptions(args, in, out, error), error);
    const int index = component.CreateTask(source, &in);
    if (index < 0)
        return 0;
    if (component.AssignTaskOutput(index, out.FileName, &out))
        component.RunTasks(0); // on this thread, to its end
    return 0;
}
