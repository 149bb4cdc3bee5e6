/* Variants: HOOK_CONFIGURE (0 absent, 1 succeeds, 2 refuses), HOOK_PROCESS, HOOK_RELEASE. */
#include "testhook.h"

#include <stdlib.h>

#define MAX_CALLS 256

/* Entries below CallCount are valid, in the order of the calls. */
static THookCall Calls[MAX_CALLS];
static int CallCount;
/* Goes on counting after the log is full, unlike CallCount, which stops at 256. */
static int ProcessCount;

/* Hands out the next log entry, blanked because a reset leaves old values in place. Once the log
   is full, callers get a shared scratch entry instead: they can still write to it, but HookCallAt
   never returns it. */
static THookCall* Record(char kind, void* context) {
    static THookCall overflow;
    THookCall* call = CallCount < MAX_CALLS ? &Calls[CallCount++] : &overflow;
    THookCall blank = {0};
    *call = blank;
    call->Kind = kind;
    call->Context = context;
    return call;
}

int HookCallCount(void) {
    return CallCount;
}
const THookCall* HookCallAt(int index) {
    return index >= 0 && index < CallCount ? &Calls[index] : NULL;
}
void HookResetCalls(void) {
    CallCount = ProcessCount = 0;
}
int CounterCalls(void) {
    return ProcessCount;
}

#if HOOK_CONFIGURE
TFrameHookConfigure Configure;
int Configure(void** context, int argc, char* argv[], int highestIndex) {
    static int instances;
    (void)argv;
    /* Logged before the outcome is known, so a refused call appears too, with a null Context. */
    THookCall* call = Record('C', NULL);
    call->Argc = argc;
    call->HighestIndex = highestIndex;
    if (HOOK_CONFIGURE == 2)
        return 1;
    /* Each instance gets its own state, holding its serial number. */
    int* serial = malloc(sizeof *serial);
    if (!serial)
        return 1;
    *serial = ++instances;
    *context = serial;
    call->Context = serial;
    return 0;
}
#endif

#if HOOK_PROCESS
TFrameHookProcess Process;
void Process(void* context, THookPicture* picture, int pixelFormat, int width, int height,
             int64_t ptsMicroseconds) {
    THookCall* call = Record('P', context);
    call->Picture = picture;
    call->PixelFormat = pixelFormat;
    call->Width = width;
    call->Height = height;
    call->Pts = ptsMicroseconds;
    ++ProcessCount;
}
#endif

#if HOOK_RELEASE
TFrameHookRelease Release;
void Release(void* context) {
    /* The log keeps only the pointer's value, for comparing with the one from Configure; after the
       free it must not be dereferenced. */
    Record('R', context);
    free(context);
}
#endif
