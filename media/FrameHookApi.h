/* The calling interface of a video hook plug-in: a shared object exporting "Process" (required),
 * "Configure" and "Release" (optional) with C linkage. Usable from C and C++ plug-ins. */
#ifndef TESSALY_FRAMEHOOKAPI_H
#define TESSALY_FRAMEHOOKAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The picture as the libraries lay it out: plane pointers, then the bytes per line of each
 * plane. Unused planes are null. The plug-in changes the pixels in place. */
typedef struct THookPicture {
    uint8_t* data[4];
    int linesize[4];
} THookPicture;

/* The highest index of the argument vector's storage, passed to Configure as its fourth value. */
#define TESSALY_HOOK_HIGHEST_INDEX 63

/* Called once per added instance. argv[0] is the plug-in's file name as the option gave it,
 * argv[argc] is null. Stores the instance's state in *context (null before the call).
 * Returns 0 on success; anything else refuses the instance, which is then never processed
 * nor released. */
typedef int TFrameHookConfigure(void** context, int argc, char* argv[], int highestIndex);

/* Called for every picture, in the order the instances were added. pixelFormat is the
 * libraries' AVPixelFormat number; ptsMicroseconds the presentation time in microseconds. */
typedef void TFrameHookProcess(void* context, THookPicture* picture, int pixelFormat, int width,
                               int height, int64_t ptsMicroseconds);

/* Called once when the instance is discarded; frees what Configure stored. */
typedef void TFrameHookRelease(void* context);

/* A plug-in may declare its entry points with these to have the compiler check them:
 *   TFrameHookProcess Process;  */

#ifdef __cplusplus
}
#endif

#endif /* TESSALY_FRAMEHOOKAPI_H */
