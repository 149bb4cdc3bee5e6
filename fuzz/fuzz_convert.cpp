// A whole short conversion of arbitrary bytes. The first byte picks one of a few output
// recipes (encode, stream copy, resample, audio only); the rest is the input file.
#include "fuzz/FuzzSupport.h"

#include "engine/FFmpeg.h"

#include <exception>
#include <utility>
#include <vector>

namespace {

using TOptions = std::vector<std::pair<const char*, const char*>>;

struct TRecipe {
    const char* Suffix;
    TOptions Options;
};

// Small pictures and one second keep each run short whatever the input claims.
const TRecipe Recipes[] = {
    {".avi",
     {{"vcodec", "mpeg4"},
      {"s", "64x48"},
      {"r", "25"},
      {"acodec", "mp2"},
      {"ab", "64000"},
      {"t", "1"}}},
    {".mkv", {{"vcodec", "copy"}, {"acodec", "copy"}, {"t", "1"}}},
    {".mpg",
     {{"vcodec", "mpeg1video"},
      {"s", "32x32"},
      {"croptop", "2"},
      {"padbottom", "2"},
      {"ar", "22050"},
      {"ac", "1"},
      {"acodec", "mp2"},
      {"t", "1"}}},
    {".wav", {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ar", "8000"}, {"ac", "2"}, {"t", "1"}}},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaly;
    if (size < 1)
        return 0;
    fuzz::Initialize();
    const TRecipe& recipe = Recipes[data[0] % std::size(Recipes)];
    // A kept partial output stays here.
    const std::string folder = fuzz::EnterFreshFolder("-convert");
    const std::string input = folder + "/source", output = folder + "/out" + recipe.Suffix;
    fuzz::WriteFile(input, data + 1, size - 1);

    {
        TCustomFFmpeg session;
        try {
            session.ResetSession();
            session.SetOption("v", "-1");
            if (session.OpenInputFile(input)) {
                for (const auto& [name, value] : recipe.Options)
                    session.SetOption(name, value);
                if (session.OpenOutputFile(output))
                    session.StartRun(false);
            }
        } catch (const std::exception&) {
            // Refused settings are reported through exceptions; only crashes matter here.
        }
        session.ResetSession();
    }
    return 0;
}
