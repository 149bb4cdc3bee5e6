// convert --split: a long source's pictures encoded in chunks, each a task of its own (on this
// machine's cores or as pieces other processes make), its sound once, and the pieces joined
// without encoding again into the output the preset names.
#pragma once

#include "cli/Commands.h"
#include "cli/Report.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {
class TfrmConvertOptionsLogic;
struct TDialogPlatform;
} // namespace tessaly

namespace tessaly::cli {

// --split's value for "auto": as many chunks as files at once (--jobs), none shorter than
// MinAutoChunkSeconds.
inline constexpr int SplitAuto = -1;
inline constexpr int MinAutoChunkSeconds = 30;

// "auto" or a number of chunks from 1 to 10000; false when neither.
bool ParseSplit(const std::string& text, int& chunks);
// Why --split, --join or --chunk-dir cannot be used as given (qualityBased: the preset encodes
// at a quality level); empty when they can.
std::string SplitUsageError(const TConvertArguments& args, bool qualityBased);

// The preset and the command's choices in the dialog; false with the reason, a usage error.
bool ApplyChoices(TfrmConvertOptionsLogic& dialog, const TConvertArguments& args,
                  std::string& error);

// One chunk of a source's pictures: from the keyframe Start microseconds after the source's
// start (the engine's input "ss"; 0 for the first chunk, which starts where the source does),
// Pictures pictures in display order, up to the next chunk's keyframe.
struct TChunk {
    int64_t Start = 0;
    int64_t Pictures = 0;
};
struct TSplitPlan {
    std::vector<TChunk> Chunks;
    bool Sound = false;               // the source has streams besides pictures: one more piece
    std::vector<bool> PictureStreams; // by the source's stream index
    double Seconds = 0;               // the source's length
    int Pieces() const { return int(Chunks.size()) + (Sound ? 1 : 0); }
};
// Reads the first video stream's packets and cuts at the keyframes nearest to equal shares of
// its length; fewer chunks when keyframes are too few. chunks: a number or SplitAuto (jobs).
bool PlanSplit(const std::string& file, int chunks, int jobs, TSplitPlan& plan, std::string& error);

// What --split would make of the file, for --dry-run ("3 chunks from 0.000 s, 1.320 s and
// 2.640 s, the sound and other streams once"); empty, with the reason, when it cannot split.
std::string DescribeSplit(const std::string& file, const TConvertArguments& args,
                          std::string& error);

// convert with --split: exit codes as ConvertCommand's. Each file's end (its join, or the
// pieces this process made) goes to report, from the entry given with the run's preset and
// options.
int SplitConvertCommand(TEngineComponent& component, const TConvertArguments& args,
                        const TDialogPlatform& platform, const TReportEntry& reported,
                        const std::function<void(TReportEntry)>& report);

} // namespace tessaly::cli
