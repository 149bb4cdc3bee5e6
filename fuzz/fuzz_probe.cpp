// The probe over arbitrary bytes: open, query every stream, close.
#include "fuzz/FuzzSupport.h"

#include "media/AVProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaly;
    fuzz::Initialize();
    // The path is made once per process and reused, so each input replaces the previous one's
    // bytes.
    static const std::string path = fuzz::ScratchPath(".media");
    fuzz::WriteFile(path, data, size);

    TAVProbe probe;
    if (probe.LoadFile(path, "")) {
        TProbeFileInfo file;
        probe.QueryFileInfo(file);
        // Both queries go to every stream whatever its type, so each also meets streams of the
        // other kind.
        for (int i = 0; i < probe.StreamCount(); ++i) {
            TProbeAudioInfo audio;
            TProbeVideoInfo video;
            probe.QueryAudioStream(i, audio);
            probe.QueryVideoStream(i, video);
            (void)probe.StreamType(i);
        }
        (void)probe.FileSize();
    }
    // Reached after a failed load too.
    probe.Close();
    return 0;
}
