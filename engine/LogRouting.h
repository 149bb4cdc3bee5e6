// Routing of log lines: what the media libraries (and the engine and the probe through them)
// log arrives, assembled into whole lines per thread, at every live engine component.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <thread>

namespace tessaly {

// Levels of delivered lines.
enum TLogLevel { llQuiet, llError, llInfo, llDebug, llAll };

// Engine levels: -1 quiet, 0 error (and warning), 1 info, 2 debug, 3 and above everything.
TLogLevel ToLogLevel(int engineLevel);
int LibraryToEngineLevel(int libraryLevel);
int EngineToLibraryLevel(int engineLevel);

// What the component list holds: a live component that receives library lines.
class TLogTarget {
public:
    virtual ~TLogTarget() = default;
    // One whole library line, produced on the given thread; the target resolves the task
    // running on that thread in its own list and hands the line to its DoLog.
    virtual void RouteLibraryLine(std::thread::id thread, int engineLevel,
                                  const std::string& line) = 0;
};

// Joining and leaving the component list. A target that has left is never called again:
// leaving waits for a line in flight.
void AddLogTarget(TLogTarget* target);
void RemoveLogTarget(TLogTarget* target);

// The last error or warning line the libraries routed on the calling thread since the last
// call, taken away; empty when none. A muxer says why it refused a packet only in its log.
std::string TakeLastLibraryError();

// Installs the process-wide callback into the bound libraries.
void InstallLogCallback();

// Library messages above this engine level are dropped before they are formatted.
int RoutingThreshold();
void SetRoutingThreshold(int engineLevel);
// Sets the libraries' own level from an engine level and makes it the threshold.
void SetLibraryLogLevel(int engineLevel);

// Forgets every thread's unfinished line; called while no task runs.
void ClearLogList();

// The longest unfinished line kept for a thread; a longer one is delivered as it stands.
inline constexpr size_t LogLineLimit = 2048;

// The callback itself, for tests that feed it directly.
void LibraryLogCallback(void* context, int level, const char* format, va_list args);

} // namespace tessaly
