// Encoders that must not run beside another of their kind in one process. SVT-AV1 keeps tables
// for the whole process and remakes them whenever one of its encoders is opened or freed; an
// encoder at work beside it then reads them half made and crashes. Such encoders are held by
// one owner (a session) at a time; an owner may hold several.
#pragma once

#include <functional>

struct AVCodec;
struct AVCodecContext;

namespace tessaly {

bool RunsAlone(const AVCodec* encoder);

// Waits until no other owner holds an encoder that runs alone, then counts the context as the
// owner's; waiting() is called once if it has to wait. False, with nothing counted, once
// stopped() answers true.
bool ClaimAloneEncoder(const void* owner, const AVCodecContext* context,
                       const std::function<bool()>& stopped,
                       const std::function<void()>& waiting = {});
// Held while a context is freed: its claim ends, and no other owner claims one before the
// free (which remakes the tables too) is over. Nothing for a context never claimed.
class TAloneEncoderRelease {
public:
    explicit TAloneEncoderRelease(const AVCodecContext* context);
    ~TAloneEncoderRelease();
    TAloneEncoderRelease(const TAloneEncoderRelease&) = delete;
    TAloneEncoderRelease& operator=(const TAloneEncoderRelease&) = delete;

private:
    bool Claimed = false;
};

} // namespace tessaly
