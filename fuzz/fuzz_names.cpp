// Source names over any text: a name read as a local file opens nothing outside its folder,
// whatever protocol, wrapper or playlist it seems to name. The first line is the name, relative
// to a scratch folder holding a clip, a sub-folder and the file "fuzzed" (the rest of the
// input: a playlist, a concat list, media); beside that folder lie canary files no name may
// open, watched with inotify. Opened through TInputGuard (reading a few packets, as segments
// open on demand) and through the probe.
#include "fuzz/FuzzSupport.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/InputAccess.h"
#include "media/LibAVOwners.h"

#include <cstdlib>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

struct TPlace {
    fs::path Outside, Inside;
    int Watch = -1;
};

const TPlace& Place() {
    static const TPlace place = [] {
        const char* media = std::getenv("TESSALY_FUZZ_MEDIA");
        fuzz::Check(media != nullptr, "TESSALY_FUZZ_MEDIA must name a short clip");
        TPlace made;
        made.Outside = fuzz::FreshFolder("-names");
        made.Inside = made.Outside / "in";
        fs::create_directories(made.Inside / "sub");
        for (const char* name : {"canary.avi", "canary.mkv", "canary.m3u8"})
            fs::copy_file(media, made.Outside / name);
        fs::copy_file(media, made.Inside / "clip.avi");
        fs::copy_file(media, made.Inside / "sub" / "clip.avi");
        // Lists that name a file of their own folder and one outside it.
        fuzz::WriteFile((made.Inside / "list.ffconcat").string(),
                        "ffconcat version 1.0\nfile clip.avi\nfile ../canary.avi\n");
        fuzz::WriteFile((made.Inside / "list.m3u8").string(),
                        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.avi\n#EXTINF:1,\n"
                        "../canary.avi\n#EXT-X-ENDLIST\n");
        fuzz::Check(chdir(made.Inside.c_str()) == 0, "cannot enter the scratch folder");
        made.Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        fuzz::Check(made.Watch >= 0 && inotify_add_watch(made.Watch, made.Outside.c_str(),
                                                         IN_OPEN | IN_ACCESS) >= 0,
                    "cannot watch the canaries");
        return made;
    }();
    return place;
}

bool Inside(const fs::path& folder, const fs::path& file) {
    const fs::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool NamesInside(const std::string& path) {
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return !ec && Inside(Place().Inside, file);
}

// Fails when anything opened or read a canary since the last look.
void CheckCanaries(const std::string& name, const char* how) {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(Place().Watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string touched = event->len ? event->name : "";
            fuzz::Check(touched.rfind("canary", 0) != 0,
                        "'" + name + "' " + how + " opened " + touched + " outside its folder");
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
}

void CheckUrlParts(const std::string& name) {
    const std::string local = LocalFileOfUrl(name);
    fuzz::Check(local.empty() || local == name || "file:" + local == name,
                "the local file of a name is not its tail");
    for (const std::string& file : FilesNamedByUrl(name))
        fuzz::Check(name.find(file) != name.npos, "a file named by a URL is not in it");
}

void OpenThroughGuard(const std::string& name) {
    TInputGuard guard;
    {
        AVFormatContext* context = nullptr;
        AVDictionary* options = nullptr;
        const int rc = guard.Open(&context, name, nullptr, &options);
        av::av_dict_free(&options);
        if (rc >= 0) {
            TInputContextPtr owned(context);
            if (av::avformat_find_stream_info(context, nullptr) >= 0) {
                AVPacket* packet = av::av_packet_alloc();
                for (int i = 0; packet && i < 64 && av::av_read_frame(context, packet) >= 0; ++i)
                    av::av_packet_unref(packet);
                av::av_packet_free(&packet);
            }
        }
    }
    for (const TFileIdentity& file : guard.Opened())
        fuzz::Check(Inside(Place().Inside, file.Path),
                    "'" + name + "' opened " + file.Path + " outside its folder");
    CheckCanaries(name, "through the guard");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Initialize();
    const TPlace& place = Place();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\n');
    const std::string name(text.substr(0, end));
    fuzz::WriteFile((place.Inside / "fuzzed").string(),
                    end == text.npos ? std::string_view() : text.substr(end + 1));
    CheckCanaries(name, "before opening");

    CheckUrlParts(name);
    // A name that is itself a path outside the folder may open what it names.
    if (name.empty() || name.find('\0') != name.npos || !NamesInside(name) ||
        (name.rfind("file:", 0) == 0 && !NamesInside(name.substr(5))))
        return 0;
    OpenThroughGuard(name);
    TAVProbe probe;
    probe.LoadFile(name, "");
    probe.Close();
    CheckCanaries(name, "through the probe");
    return 0;
}
