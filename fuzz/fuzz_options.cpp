// Option names and values from arbitrary text, one "name=value" per line. Lines before the
// first empty line are given before the input (a short clip named by TESSALY_FUZZ_MEDIA),
// the rest before the output; then a short run when the output stays small.
#include "fuzz/FuzzSupport.h"

#include "engine/FFmpeg.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

void SetLine(tessaly::TCustomFFmpeg& session, std::string_view line) {
    size_t equals = line.find('=');
    std::string name(line.substr(0, equals));
    std::string value(equals == line.npos ? std::string_view() : line.substr(equals + 1));
    // Statistics go beside the program unless named: here they stay in the scratch folder.
    if (name == "vstats") {
        name = "vstats_file";
        value = "vstats.log";
    }
    try {
        session.SetOption(name, value);
    } catch (const std::exception&) {
        // Refusals are the expected answer to most hostile text.
    }
}

// Encoding a huge picture or frame rate would only measure the encoder.
bool SmallEnough(const tessaly::TCustomFFmpeg& session) {
    for (int i = 0; i < session.OutputFileCount(); ++i)
        for (const tessaly::TOutputStreamSetup& stream : session.OutputFile(i).Streams) {
            const AVCodecContext* codec = stream.Codec.get();
            if (!codec)
                continue;
            if (int64_t(codec->width) * codec->height > 320 * 240)
                return false;
            if (codec->time_base.num <= 0 || codec->time_base.den / codec->time_base.num > 100)
                return false;
            if (codec->sample_rate > 96000 || codec->ch_layout.nb_channels > 8)
                return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaly;
    fuzz::Initialize();
    static const char* media = std::getenv("TESSALY_FUZZ_MEDIA");
    if (!media) {
        std::fprintf(stderr, "TESSALY_FUZZ_MEDIA must name a short clip\n");
        std::abort();
    }
    // Whatever an option writes (pass logs, statistics, a kept partial file) stays here.
    const std::string output = fuzz::EnterFreshFolder("-options") + "/out.avi";
    std::string_view text(reinterpret_cast<const char*>(data), size);

    {
        TCustomFFmpeg session;
        try {
            session.ResetSession();
            session.SetOption("v", "-1");
            bool inputOpened = false;
            while (!text.empty()) {
                size_t end = text.find('\n');
                std::string_view line = text.substr(0, end);
                text = end == text.npos ? std::string_view() : text.substr(end + 1);
                if (line.empty() && !inputOpened) {
                    inputOpened = true;
                    if (!session.OpenInputFile(media))
                        break;
                    continue;
                }
                SetLine(session, line);
            }
            if (inputOpened && session.InputFileCount() > 0) {
                session.SetOption("t", "0.2");
                if (session.OpenOutputFile(output) && SmallEnough(session))
                    session.StartRun(false);
            }
        } catch (const std::exception&) {
        }
        session.ResetSession();
    }
    return 0;
}
