/* A recording plug-in for the registry's tests, built in several variants (see CMakeLists.txt):
 * every call is appended to a log that the test reads through the exported accessors. */
#ifndef TESSALY_TESTHOOK_H
#define TESSALY_TESTHOOK_H

#include "media/FrameHookApi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct THookCall {
    char Kind;     /* 'C'onfigure, 'P'rocess, 'R'elease */
    void* Context; /* as given to Process and Release; as stored by Configure */
    int Argc;
    int HighestIndex;
    const THookPicture* Picture;
    int PixelFormat;
    int Width;
    int Height;
    int64_t Pts;
} THookCall;

typedef int THookCallCount(void);
typedef const THookCall* THookCallAt(int index);
typedef void THookResetCalls(void);
typedef int TCounterCalls(void);

#ifdef __cplusplus
}
#endif

#endif /* TESSALY_TESTHOOK_H */
