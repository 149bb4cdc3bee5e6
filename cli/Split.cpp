#include "cli/Split.h"

#include "cli/DoneRecord.h"
#include "cli/Flags.h"
#include "engine/PartialFile.h"
#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVUtilHlpr.h"
#include "media/InputAccess.h"
#include "media/LibAVOwners.h"
#include "media/TextFormat.h"
#include "presets/frm_ConvertOptionsLogic.h"
#include "presets/untCommon.h"
#include "presets/untConvertParams.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tessaly::cli {

namespace fs = std::filesystem;

bool ParseSplit(const std::string& text, int& chunks) {
    if (text == "auto") {
        chunks = SplitAuto;
        return true;
    }
    long long number = 0;
    if (!ParseNumber(text, 1, 10000, number))
        return false;
    chunks = int(number);
    return true;
}

namespace {

bool Distributed(const TConvertArguments& args) {
    return args.Index > 0 || args.ShardCount > 1;
}

} // namespace

std::string SplitUsageError(const TConvertArguments& args, bool qualityBased) {
    if (args.Split == 0)
        return args.Join || !args.ChunkDir.empty() ? "--join and --chunk-dir need --split" : "";
    if (!qualityBased)
        return "--split needs a preset that encodes at a quality level (H.264, H.265, AV1, "
               "VP9)";
    const bool several = Distributed(args) || args.Join;
    if (args.DryRun && several)
        return "--split cannot be used with --dry-run";
    if (several && args.ChunkDir.empty())
        return "--split with --index, --shard or --join needs --chunk-dir";
    if (several && args.Split == SplitAuto)
        return "--split with --index, --shard or --join needs a number of chunks, not auto";
    if (args.Join && Distributed(args))
        return "--join cannot be used with --index or --shard";
    if (!args.ChunkDir.empty() && args.Files.size() != 1)
        return "--chunk-dir takes the pieces of one FILE";
    return "";
}

namespace {

int64_t MicrosecondsUp(int64_t ts, AVRational timeBase) {
    return av::av_rescale_q_rnd(ts, timeBase, AV_TIME_BASE_Q,
                                AVRounding(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
}

// A local file opened with its streams' facts; null with the reason.
TInputContextPtr OpenLocal(TInputGuard& guard, const std::string& file, std::string& error) {
    AVFormatContext* raw = nullptr;
    TDictionary options;
    if (guard.Open(&raw, file, nullptr, options.Address()) < 0) {
        error = file + ": cannot be opened";
        return nullptr;
    }
    TInputContextPtr input(raw);
    if (av::avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = file + ": could not find codec parameters";
        return nullptr;
    }
    return input;
}

int FirstPictureStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    return -1;
}

} // namespace

bool PlanSplit(const std::string& file, int chunks, int jobs, TSplitPlan& plan,
               std::string& error) {
    TInputGuard guard;
    TInputContextPtr input = OpenLocal(guard, file, error);
    if (!input)
        return false;
    const int video = FirstPictureStream(input.get());
    if (video < 0) {
        error = file + ": has no pictures to split";
        return false;
    }
    // A chunk's seek must land on its keyframe: only these readers seek by an index of
    // them; others (MPEG transport and program streams) search by times and land near.
    const char* reader = input->iformat->name;
    if (!std::strstr(reader, "mov") && !std::strstr(reader, "matroska")) {
        error = file + ": --split needs a source in MP4, MOV or Matroska (WebM), whose index "
                       "of keyframes the chunks start at; convert it without --split";
        return false;
    }
    // Deinterlacing may make two pictures of one: the chunks' counts would not hold.
    const AVFieldOrder order = input->streams[video]->codecpar->field_order;
    if (order != AV_FIELD_PROGRESSIVE && order != AV_FIELD_UNKNOWN) {
        error = file + ": --split does not split interlaced pictures; convert it without --split";
        return false;
    }
    plan = {};
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVMediaType type = input->streams[i]->codecpar->codec_type;
        plan.PictureStreams.push_back(type == AVMEDIA_TYPE_VIDEO);
        plan.Sound = plan.Sound || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
    }
    // Every picture's time; the keyframes are where a decoder can start, which the encoders
    // that wrote the source put at scene cuts as well as at their longest interval.
    std::vector<int64_t> times, keys;
    TPacketPtr packet(av::av_packet_alloc());
    while (av::av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (when != AV_NOPTS_VALUE) {
                times.push_back(when);
                if (packet->flags & AV_PKT_FLAG_KEY)
                    keys.push_back(when);
            }
        }
        av::av_packet_unref(packet.get());
    }
    if (times.empty()) {
        error = file + ": has no pictures to split";
        return false;
    }
    std::sort(times.begin(), times.end());
    std::sort(keys.begin(), keys.end());
    const AVRational timeBase = input->streams[video]->time_base;
    const int64_t first = times.front(), last = times.back();
    const double seconds = double(last - first) * av_q2d(timeBase);
    plan.Seconds = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : seconds;
    if (chunks == SplitAuto) {
        chunks = std::clamp(int(seconds / MinAutoChunkSeconds), 1, std::max(jobs, 1));
    }
    // Cuts at the keyframes nearest to equal shares, each after the one before.
    std::vector<int64_t> cuts{first};
    for (int i = 1; i < chunks; ++i) {
        const int64_t target = first + (last - first) * i / chunks;
        int64_t best = -1;
        for (int64_t key : keys)
            if (key > cuts.back() &&
                (best < 0 || std::llabs(key - target) < std::llabs(best - target)))
                best = key;
        if (best >= 0 && std::find(cuts.begin(), cuts.end(), best) == cuts.end())
            cuts.push_back(best);
    }
    std::sort(cuts.begin(), cuts.end());
    const int64_t start = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
    for (size_t i = 0; i < cuts.size(); ++i) {
        TChunk chunk;
        // Rounded up to the microsecond: the seek lands on the keyframe itself, never the one
        // before.
        chunk.Start = i == 0 ? 0 : MicrosecondsUp(cuts[i], timeBase) - start;
        const auto from = std::lower_bound(times.begin(), times.end(), cuts[i]);
        const auto to = i + 1 < cuts.size()
                            ? std::lower_bound(times.begin(), times.end(), cuts[i + 1])
                            : times.end();
        chunk.Pictures = to - (i == 0 ? times.begin() : from);
        plan.Chunks.push_back(chunk);
    }
    return true;
}

std::string DescribeSplit(const std::string& file, const TConvertArguments& args,
                          std::string& error) {
    TSplitPlan plan;
    if (!PlanSplit(file, args.Split, args.Jobs, plan, error))
        return {};
    std::string text = std::to_string(plan.Chunks.size()) +
                       (plan.Chunks.size() == 1 ? " chunk from" : " chunks from");
    for (size_t i = 0; i < plan.Chunks.size(); ++i)
        text += FormatText(i == 0                        ? " %.3f s"
                           : i + 1 == plan.Chunks.size() ? " and %.3f s"
                                                         : ", %.3f s",
                           double(plan.Chunks[i].Start) / 1000000);
    return text + (plan.Sound ? ", the sound and other streams once" : "");
}

namespace {

// A source's options and the preset's output options for it, as convert makes them.
struct TSplitJob {
    std::string Source;
    TInputOptions In;
    TOutputOptions Out;
    bool Overwrite = false;
    TSplitPlan Plan;
    std::string Folder; // of the pieces
};

bool PrepareJob(TEngineComponent& component, const TConvertArguments& args,
                const TDialogPlatform& platform, TSplitJob& job, std::string& error) {
    TAVProbe& probe = component.Probe();
    if (!probe.LoadFile(job.Source, "")) {
        error = NameFile(job.Source, probe.LastErrorText());
        return false;
    }
    TfrmConvertOptionsLogic dialog(args.Settings, FactoryFileName(), platform);
    dialog.FormCreate();
    dialog.SetProbe(&probe);
    // The choices were checked before the first file: they hold for every file.
    ApplyChoices(dialog, args, error);
    if (!args.KeepTree.empty()) {
        const std::string folder = KeepTreeFolder(args, job.Source, error);
        if (folder.empty()) {
            probe.Close();
            return false;
        }
        dialog.ChooseFolderMode(1);
        dialog.OutPath = folder;
    }
    const bool usable = dialog.CanClose(true);
    if (usable) {
        dialog.BuildOutputOptions(job.Out);
        dialog.BuildInputOptions(job.In);
        for (const std::string& problem : dialog.ProblemTexts())
            std::fprintf(stderr, "tessaly-cli: %s: %s\n", job.Source.c_str(), problem.c_str());
    }
    probe.Close();
    if (!usable)
        return false; // the dialog said why
    job.Overwrite = dialog.Overwrite;
    AddCommandOptions(args, job.In, job.Out, error);
    return PlanSplit(job.Source, args.Split, args.Jobs, job.Plan, error);
}

// Piece I of 1..N: chunk I's pictures; N + 1: the sound and the other streams.
std::string PieceName(const TSplitJob& job, int piece) {
    const std::string base = fs::path(job.Source).filename().string();
    const std::string extension = fs::path(job.Out.FileName).extension().string();
    const int chunks = int(job.Plan.Chunks.size());
    const std::string what =
        piece <= chunks ? ".chunk-" + std::to_string(piece) + "-of-" + std::to_string(chunks)
                        : std::string(".sound");
    return (fs::path(job.Folder) / (base + what + extension)).string();
}

// The record beside a source's pieces in --chunk-dir of what they are made from: the source
// (its name, size and time, which machines mounting one share see alike), the settings and the
// cuts. Pieces of another source of the same name, of other settings or cuts, are never
// joined with these.
std::string PiecesRecordName(const TSplitJob& job) {
    return (fs::path(job.Folder) /
            ("." + fs::path(job.Source).filename().string() + ".tessaly-pieces"))
        .string();
}

std::string PiecesRecord(const TSplitJob& job) {
    TDoneRecord source;
    DescribeSource(job.Source, source);
    // Whole seconds: a share's clients may see the time at another precision.
    std::string text = "source " + fs::path(job.Source).filename().string() + "\nsize " +
                       std::to_string(source.SourceSize) + "\ntime " +
                       std::to_string(source.SourceTime / 1000000000) + "\nsettings " +
                       SettingsFingerprint(job.In, job.Out) + "\nextension " +
                       fs::path(job.Out.FileName).extension().string() + "\nchunks";
    for (const TChunk& chunk : job.Plan.Chunks)
        text += " " + std::to_string(chunk.Start) + "+" + std::to_string(chunk.Pictures);
    return text + (job.Plan.Sound ? "\nsound\n" : "\n");
}

std::string ReadWhole(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the record, or checks the one there (another process of the array may have written
// it a moment ago); false with the reason when the folder holds pieces of something else.
// Without a record (pieces of an earlier version) the pieces' own checks stay.
bool CheckPiecesRecord(const TSplitJob& job, bool write, std::string& error) {
    const std::string name = PiecesRecordName(job), wanted = PiecesRecord(job);
    std::error_code ec;
    if (!fs::exists(name, ec)) {
        if (!write)
            return true;
        // Whole or not at all, and the first of several writers wins.
        std::string temporary = name + ".XXXXXX";
        const int fd = mkstemp(temporary.data());
        if (fd >= 0) {
            const bool written =
                ::write(fd, wanted.data(), wanted.size()) == ssize_t(wanted.size());
            ::close(fd);
            if (written)
                (void)::link(temporary.c_str(), name.c_str());
            ::unlink(temporary.c_str());
        }
    }
    if (!fs::exists(name, ec) || ReadWhole(name) == wanted)
        return true;
    error = job.Folder + " holds pieces of " + fs::path(job.Source).filename().string() +
            " made from another source, with other settings or cut otherwise (" + name +
            "): remove them or give another --chunk-dir";
    return false;
}

void AddLine(std::string& lines, const std::string& line) {
    if (!lines.empty() && lines.back() != '\n')
        lines += '\n';
    lines += line + "\n";
}

// Matroska and WebM keep no time before 0: their muxer moves a piece that starts before it (the
// sound encoder's priming) to 0, as it moves the whole file when run once. Pieces in them are
// written this much later, and the join takes it off again before its own muxer decides.
constexpr int64_t LaterPieceSeconds = 10;

int64_t PieceDelay(const TOutputOptions& out) {
    const AVOutputFormat* format = av::av_guess_format(
        out.FileFormat.empty() ? nullptr : out.FileFormat.c_str(), out.FileName.c_str(), nullptr);
    return format && !(format->flags & AVFMT_TS_NEGATIVE) ? LaterPieceSeconds * 1000000 : 0;
}

// The preset's lines for the picture encoder's own options ("crf", "preset"), which the sound
// piece has no use for.
void DropPictureOptions(TOutputOptions& out) {
    const AVCodec* encoder = av::avcodec_find_encoder_by_name(out.VideoCodec.c_str());
    if (!encoder || !encoder->priv_class)
        return;
    const AVClass* own = encoder->priv_class;
    std::istringstream lines(out.ExtOptions);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find('='));
        if (!av::av_opt_find(&own, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            AddLine(kept, line);
    }
    out.ExtOptions = kept;
}

// A piece's task: a chunk's pictures from its keyframe, as many as the source has up to the
// next chunk's (the engine's "t" stops late by what the encoder holds back; a picture count is
// exact), or every stream but the pictures.
bool AddPiece(TEngineComponent& component, const TSplitJob& job, int piece, std::string& error) {
    TInputOptions in = job.In;
    TOutputOptions out = job.Out;
    out.FileName = PieceName(job, piece);
    out.KeepPartial = false;
    const bool chunk = piece <= int(job.Plan.Chunks.size());
    std::vector<TOutputOptions::TKeptStream> kept;
    for (const TOutputOptions::TKeptStream& stream : out.KeepStreams)
        if (stream.Index >= 0 && size_t(stream.Index) < job.Plan.PictureStreams.size() &&
            job.Plan.PictureStreams[size_t(stream.Index)] == chunk)
            kept.push_back(stream);
    out.KeepStreams = kept;
    if (const int64_t delay = PieceDelay(job.Out))
        AddLine(out.ExtOptions, "output_ts_offset=" + std::to_string(delay / 1000000));
    if (chunk) {
        const TChunk& part = job.Plan.Chunks[size_t(piece - 1)];
        if (part.Start > 0) {
            char start[48];
            std::snprintf(start, sizeof start, "ss=%" PRId64 ".%06" PRId64, part.Start / 1000000,
                          part.Start % 1000000);
            AddLine(in.ExtOptions, start);
        }
        AddLine(out.ExtOptions, "vframes=" + std::to_string(part.Pictures));
        out.DisableAudio = out.DisableSubtitle = true;
    } else {
        DropPictureOptions(out);
        out.DisableVideo = true;
    }
    const int index = component.CreateTask(job.Source, &in);
    if (index < 0) {
        error = OpenFailureText(component, job.Source, in);
        return false;
    }
    if (!component.AssignTaskOutput(index, out.FileName, &out)) {
        error = NameFile(job.Source, component.LastErrorText());
        component.DeleteTask(index);
        return false;
    }
    return true;
}

// The pieces this process makes: all of them, --index's, or --shard's share.
std::vector<int> MyPieces(const TConvertArguments& args, int pieces) {
    std::vector<int> mine;
    for (int piece = 1; piece <= pieces; ++piece)
        if (args.Index ? piece == args.Index : (piece - 1) % args.ShardCount == args.ShardIndex - 1)
            mine.push_back(piece);
    return mine;
}

// Makes the pieces not there yet (a piece appears only when complete); the run's exit status.
int MakePieces(TEngineComponent& component, const TConvertArguments& args, const TSplitJob& job,
               const std::vector<int>& pieces) {
    int added = 0;
    for (int piece : pieces) {
        std::error_code ec;
        if (fs::exists(PieceName(job, piece), ec)) {
            if (!args.Quiet)
                std::fprintf(stderr, "%s: made before\n", PieceName(job, piece).c_str());
            continue;
        }
        std::string error;
        if (!AddPiece(component, job, piece, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            return esFailed;
        }
        ++added;
    }
    return added ? RunWithProgress(component, args.Jobs, args) : esDone;
}

// The muxer's own options among the preset's ("movflags=+faststart").
void MuxerOptions(const TOutputOptions& out, TDictionary& options) {
    std::istringstream lines(out.ExtOptions);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("movflags=", 0) == 0)
            av::av_dict_set(options.Address(), "movflags", line.substr(9).c_str(), 0);
}

// The samples an Opus stream's decoder drops at its start: OpusHead's pre-skip, which
// Matroska's reader keeps only there.
int OpusPriming(const AVCodecParameters* par) {
    if (par->initial_padding > 0 || par->extradata_size < 12)
        return par->initial_padding;
    return par->extradata[10] | (par->extradata[11] << 8);
}

// One piece read in order: its packets with their times moved to the joined file's.
struct TPieceReader {
    TInputContextPtr Input;
    // Where the chunk starts in the source and how far the muxers moved the piece, in
    // microseconds.
    int64_t At = 0, Moved = 0;
    // The step of the encoder's times in the pictures' time base (0: none known). A picture's
    // time in one run is rounded to it from the source's; the chunk's start is so too.
    int64_t Grid = 0;
    int FirstStream = 0; // of the output
    int64_t Pictures = 0;
    TPacketPtr Next{av::av_packet_alloc()};
    bool Ended = false;
    // Matroska keeps no decoding times (its reader guesses them, some not at all): each
    // picture's becomes the earliest showing time of those from it on, never past its own.
    bool DecodeTimesKept = true;
    std::deque<TPacketPtr> Ahead;
    bool AllRead = false;
    std::vector<int64_t> Shown; // the pictures' times, microseconds

    void Start(TInputContextPtr input, int64_t at, int64_t moved) {
        Input = std::move(input);
        At = at;
        Moved = moved;
        Pictures = 0;
        Shown.clear();
        Ahead.clear();
        AllRead = Ended = false;
        DecodeTimesKept = !std::strstr(Input->iformat->name, "matroska");
        Read();
    }

    void Read() {
        // Far more pictures than any encoder holds back before showing one.
        constexpr size_t Reorder = 64;
        while (!AllRead && Ahead.size() < Reorder) {
            TPacketPtr packet(av::av_packet_alloc());
            AllRead = !packet || av::av_read_frame(Input.get(), packet.get()) < 0;
            if (!AllRead)
                Ahead.push_back(std::move(packet));
        }
        Ended = Ahead.empty();
        if (Ended)
            return;
        Next = std::move(Ahead.front());
        Ahead.pop_front();
        const AVStream* stream = Input->streams[Next->stream_index];
        const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (picture)
            ++Pictures;
        if (picture && !DecodeTimesKept && Next->pts != AV_NOPTS_VALUE) {
            Next->dts = Next->pts;
            for (const TPacketPtr& later : Ahead)
                if (later->stream_index == Next->stream_index && later->pts != AV_NOPTS_VALUE)
                    Next->dts = std::min(Next->dts, later->pts);
        }
        // MP4's reader leaves pictures' durations out; the muxer needs the last one's.
        const AVRational rate = stream->avg_frame_rate;
        if (Next->duration <= 0 && picture && rate.num > 0 && rate.den > 0)
            Next->duration = av::av_rescale_q(1, av_inv_q(rate), stream->time_base);
        const AVRational base = stream->time_base;
        int64_t shift = av::av_rescale_q(At + Moved, AV_TIME_BASE_Q, base);
        if (picture && Grid > 0) {
            const long double ticks = (long double)At * base.den / (1000000.0L * base.num);
            shift =
                std::llround(ticks / Grid) * Grid + av::av_rescale_q(Moved, AV_TIME_BASE_Q, base);
        }
        // Matroska's muxer writes Opus its priming earlier and its reader leaves it so: the
        // times the encoder gave come back with the priming added.
        const AVCodecParameters* par = stream->codecpar;
        if (!DecodeTimesKept && par->codec_id == AV_CODEC_ID_OPUS && par->sample_rate > 0)
            shift += av::av_rescale_q(OpusPriming(par), AVRational{1, par->sample_rate},
                                      stream->time_base);
        if (Next->pts != AV_NOPTS_VALUE)
            Next->pts += shift;
        if (Next->dts != AV_NOPTS_VALUE)
            Next->dts += shift;
        if (picture && Next->pts != AV_NOPTS_VALUE)
            Shown.push_back(av::av_rescale_q(Next->pts, base, AV_TIME_BASE_Q));
    }
    // When the next packet is decoded, in microseconds.
    int64_t When() const {
        const int64_t ts = Next->dts != AV_NOPTS_VALUE ? Next->dts : Next->pts;
        return ts == AV_NOPTS_VALUE
                   ? INT64_MIN
                   : av::av_rescale_q(ts, Input->streams[Next->stream_index]->time_base,
                                      AV_TIME_BASE_Q);
    }
};

class TJoiner {
public:
    TJoiner(const TSplitJob& job, std::vector<std::string> names)
        : Job(job), Names(std::move(names)) {}

    bool Join(const std::string& target, std::string& error) {
        Grid = FindGrid(error);
        if (!Open(0, Pictures, error))
            return false;
        if (Job.Plan.Sound && !Open(int(Names.size()) - 1, Sound, error))
            return false;
        if (PieceDelay(Job.Out) && (Shift = EarliestBeforeZero()) > 0) {
            if (!Open(0, Pictures, error) ||
                (Job.Plan.Sound && !Open(int(Names.size()) - 1, Sound, error)))
                return false;
        }
        const AVOutputFormat* format =
            av::av_guess_format(Job.Out.FileFormat.empty() ? nullptr : Job.Out.FileFormat.c_str(),
                                Job.Out.FileName.c_str(), nullptr);
        AVFormatContext* raw = nullptr;
        // The muxer opens the file again by its name to move its index to the front.
        if (!format ||
            av::avformat_alloc_output_context2(&raw, format, nullptr, target.c_str()) < 0)
            return Fail(error, "no muxer for " + Job.Out.FileName);
        Output.reset(raw);
        // Nothing written starts before 0 but what the muxer starts early itself.
        if (PieceDelay(Job.Out))
            Output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        av::av_dict_copy(&Output->metadata, Pictures.Input->metadata, 0);
        Pictures.FirstStream = 0;
        if (!AddStreams(Pictures, error))
            return false;
        Sound.FirstStream = int(Output->nb_streams);
        if (Sound.Input && !AddStreams(Sound, error))
            return false;
        if (av::avio_open(&Output->pb, target.c_str(), AVIO_FLAG_WRITE) < 0)
            return Fail(error, "cannot write " + target);
        TDictionary options;
        MuxerOptions(Job.Out, options);
        if (av::avformat_write_header(Output.get(), options.Address()) < 0)
            return Fail(error, "cannot write the header of " + Job.Out.FileName);
        LastDts.assign(Output->nb_streams, INT64_MIN);
        if (!Copy(error))
            return false;
        if (av::av_write_trailer(Output.get()) < 0)
            return Fail(error, "cannot finish " + Job.Out.FileName);
        return true;
    }

private:
    static bool Fail(std::string& error, const std::string& text) {
        error = text;
        return false;
    }

    bool Open(int piece, TPieceReader& reader, std::string& error) {
        TInputContextPtr input = OpenLocal(Guard, Names[size_t(piece)], error);
        if (!input)
            return false;
        const int64_t start =
            piece < int(Job.Plan.Chunks.size()) ? Job.Plan.Chunks[size_t(piece)].Start : 0;
        reader.Grid = piece < int(Job.Plan.Chunks.size()) ? Grid : 0;
        reader.Start(std::move(input), start, Shift - PieceDelay(Job.Out));
        return true;
    }

    // The step all the first chunk's pictures' times and durations are multiples of, in the
    // time base of its pictures, as the piece's muxer was given them.
    int64_t FindGrid(std::string& error) {
        TInputContextPtr input = OpenLocal(Guard, Names[0], error);
        const int video = input ? FirstPictureStream(input.get()) : -1;
        if (video < 0)
            return 0;
        const AVRational base = input->streams[video]->time_base;
        const int64_t moved = av::av_rescale_q(PieceDelay(Job.Out), AV_TIME_BASE_Q, base);
        int64_t grid = 0;
        TPacketPtr packet(av::av_packet_alloc());
        while (grid != 1 && av::av_read_frame(input.get(), packet.get()) >= 0) {
            if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE)
                grid = std::gcd(std::gcd(grid, std::llabs(packet->pts - moved)),
                                std::llabs(packet->duration));
            av::av_packet_unref(packet.get());
        }
        return grid;
    }

    // How far the earliest stream starts before 0, in microseconds: a container without times
    // before 0 moves the whole file by it when run once, as here.
    int64_t EarliestBeforeZero() const {
        int64_t earliest = 0;
        for (const TPieceReader* reader : {&Pictures, &Sound}) {
            if (!reader->Input || reader->Ended)
                continue;
            auto consider = [&](const AVPacket* packet) {
                const AVStream* stream = reader->Input->streams[packet->stream_index];
                const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                if (ts == AV_NOPTS_VALUE)
                    return;
                earliest =
                    std::min(earliest, av::av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q));
            };
            consider(reader->Next.get());
            for (const TPacketPtr& packet : reader->Ahead)
                consider(packet.get());
        }
        return -earliest;
    }

    bool AddStreams(const TPieceReader& reader, std::string& error) {
        for (unsigned i = 0; i < reader.Input->nb_streams; ++i) {
            const AVStream* in = reader.Input->streams[i];
            AVStream* out = av::avformat_new_stream(Output.get(), nullptr);
            if (!out || av::avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
                return Fail(error, "av_malloc failed");
            out->codecpar->codec_tag = 0;
            // The muxer starts Opus its priming earlier, as it does with the encoder's word.
            if (out->codecpar->codec_id == AV_CODEC_ID_OPUS)
                out->codecpar->initial_padding = OpusPriming(out->codecpar);
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            out->sample_aspect_ratio = in->sample_aspect_ratio;
            av::av_dict_copy(&out->metadata, in->metadata, 0);
        }
        return true;
    }

    // The chunk that ended had all its pictures, and the next has the same streams.
    bool NextChunk(std::string& error) {
        const size_t ended = Chunk;
        if (Pictures.Pictures != Job.Plan.Chunks[ended].Pictures)
            return Fail(error, Names[ended] + " has " + std::to_string(Pictures.Pictures) +
                                   " pictures, " + std::to_string(Job.Plan.Chunks[ended].Pictures) +
                                   " expected: make it again");
        if (++Chunk == Job.Plan.Chunks.size())
            return true;
        // The next chunk's first picture follows the last of this one by no more than the
        // longest step between two of its pictures: none missing or shown twice where they
        // meet.
        std::vector<int64_t> shown = std::move(Pictures.Shown);
        std::sort(shown.begin(), shown.end());
        int64_t step = 0;
        for (size_t i = 1; i < shown.size(); ++i)
            step = std::max(step, shown[i] - shown[i - 1]);
        const TInputContextPtr previous = std::move(Pictures.Input);
        if (!Open(int(Chunk), Pictures, error))
            return false;
        if (!shown.empty() && !Pictures.Shown.empty() && step > 0) {
            const int64_t gap = Pictures.Shown.front() - shown.back();
            if (gap <= 0 || gap > step + 2)
                return Fail(error, Names[Chunk] + " does not follow on from " + Names[Chunk - 1] +
                                       " (" +
                                       (gap <= 0 ? "pictures shown twice" : "pictures missing") +
                                       " where they meet): make them again");
        }
        bool same = previous->nb_streams == Pictures.Input->nb_streams;
        for (unsigned i = 0; same && i < previous->nb_streams; ++i) {
            const AVCodecParameters* a = previous->streams[i]->codecpar;
            const AVCodecParameters* b = Pictures.Input->streams[i]->codecpar;
            same = a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
                   a->extradata_size == b->extradata_size &&
                   (a->extradata_size == 0 ||
                    std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0);
        }
        if (!same)
            return Fail(error, Names[Chunk] + " was made with other settings than " +
                                   Names[Chunk - 1] + ": make it again");
        return true;
    }

    // Packets in decoding order across the pieces, the chunks one after another.
    bool Copy(std::string& error) {
        for (;;) {
            while (Pictures.Ended && Chunk < Job.Plan.Chunks.size())
                if (!NextChunk(error))
                    return false;
            const bool pictures = Chunk < Job.Plan.Chunks.size();
            const bool sound = Sound.Input && !Sound.Ended;
            if (!pictures && !sound)
                return true;
            TPieceReader& from =
                !sound || (pictures && Pictures.When() <= Sound.When()) ? Pictures : Sound;
            if (!Write(from, error))
                return false;
            from.Read();
        }
    }

    bool Write(TPieceReader& from, std::string& error) {
        AVPacket* packet = from.Next.get();
        const AVRational inBase = from.Input->streams[packet->stream_index]->time_base;
        packet->stream_index += from.FirstStream;
        AVStream* stream = Output->streams[packet->stream_index];
        av::av_packet_rescale_ts(packet, inBase, stream->time_base);
        packet->pos = -1;
        // Each chunk's decoding times are in order; where two meet they may touch.
        int64_t& last = LastDts[size_t(packet->stream_index)];
        if (packet->dts != AV_NOPTS_VALUE) {
            const bool strict = !(Output->oformat->flags & AVFMT_TS_NONSTRICT);
            if (last != INT64_MIN && (packet->dts < last || (strict && packet->dts == last)))
                packet->dts = last + (strict ? 1 : 0);
            if (packet->pts != AV_NOPTS_VALUE && packet->dts > packet->pts)
                return Fail(error, "the chunks' times overlap where they meet");
            last = packet->dts;
        }
        if (av::av_interleaved_write_frame(Output.get(), packet) < 0)
            return Fail(error, "cannot write " + Job.Out.FileName);
        return true;
    }

    const TSplitJob& Job;
    std::vector<std::string> Names;
    TInputGuard Guard;
    TPieceReader Pictures, Sound;
    size_t Chunk = 0;
    int64_t Shift = 0; // microseconds added to every time
    int64_t Grid = 0;  // TPieceReader::Grid
    TOutputContextPtr Output;
    std::vector<int64_t> LastDts;
};

// Joins the pieces into the job's output through a temporary file; false with the reason.
bool JoinPieces(const TSplitJob& job, std::string& error) {
    std::vector<std::string> names;
    std::vector<std::string> missing;
    for (int piece = 1; piece <= job.Plan.Pieces(); ++piece) {
        names.push_back(PieceName(job, piece));
        std::error_code ec;
        if (!fs::is_regular_file(names.back(), ec))
            missing.push_back(std::to_string(piece));
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& piece : missing)
            list += (list.empty() ? "" : ", ") + piece;
        error = job.Source + ": piece" + (missing.size() > 1 ? "s " : " ") + list + " of " +
                std::to_string(job.Plan.Pieces()) + " missing in " + job.Folder +
                " (convert --split " + std::to_string(job.Plan.Chunks.size()) +
                " --index I makes piece I)";
        return false;
    }
    TPartialFile partial;
    if (!partial.Create(job.Out.FileName)) {
        error = "cannot write " + job.Out.FileName + ": " + std::strerror(errno);
        return false;
    }
    bool joined = false;
    {
        TJoiner joiner(job, names);
        joined = joiner.Join(partial.Path(), error);
    }
    if (!joined) {
        partial.Abandon(false);
        return false;
    }
    if (!partial.Commit(error))
        return false;
    for (const std::string& name : names)
        fs::remove(name);
    std::error_code ec;
    fs::remove(PiecesRecordName(job), ec);
    return true;
}

// A folder of our own for the pieces beside the output, removed with them afterwards.
std::string TemporaryFolder(const std::string& output) {
    const fs::path path(output);
    std::string pattern =
        (path.parent_path() / ("." + path.filename().string() + ".tessaly-split-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// One source: its pieces made (all, or this process's share), then joined unless another
// process joins. The exit status.
int SplitFile(TEngineComponent& component, const TConvertArguments& args,
              const TDialogPlatform& platform, const std::string& file,
              std::set<std::string>& runNames, TReportEntry& entry) {
    TSplitJob job;
    job.Source = file;
    std::string error;
    if (!PrepareJob(component, args, platform, job, error)) {
        if (!error.empty())
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
        entry.Message = error;
        return esFailed;
    }
    entry.DurationIn = job.Plan.Seconds;
    std::error_code ec;
    if (!args.ChunkDir.empty() && (fs::create_directories(args.ChunkDir, ec), ec)) {
        std::fprintf(stderr, "tessaly-cli: Could not make the folder '%s': %s\n",
                     args.ChunkDir.c_str(), ec.message().c_str());
        return esFailed;
    }
    // --skip-done: an output complete from this source and these settings is left, and no
    // piece of it is made again.
    bool overwrite = job.Overwrite || args.Overwrite;
    const std::string plain = job.Out.FileName;
    job.Out.FileName = FreeOutputName(plain, runNames, overwrite);
    const TSkipDone done = CheckDone(args, file, job.In, job.Out, plain, runNames, overwrite);
    if (done.Complete) {
        entry.Output = job.Out.FileName;
        entry.Message = job.Out.FileName + " is complete";
        entry.Result = "skipped";
        if (!args.Quiet)
            std::fprintf(stderr, "%s: skipped, %s\n", file.c_str(), entry.Message.c_str());
        return esDone;
    }
    if (!args.ChunkDir.empty()) {
        job.Folder = args.ChunkDir;
        if (!CheckPiecesRecord(job, !args.Join, error)) {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            entry.Message = error;
            return esFailed;
        }
    }
    if (Distributed(args)) {
        const std::vector<int> pieces = MyPieces(args, job.Plan.Pieces());
        for (int piece : pieces)
            entry.Message += (entry.Message.empty() ? "pieces made: " : ", ") +
                             fs::path(PieceName(job, piece)).filename().string();
        return MakePieces(component, args, job, pieces);
    }
    TOutputClaim claim;
    job.Out.FileName = ClaimOutputName(job.Out.FileName, runNames, overwrite, claim);
    entry.Output = job.Out.FileName;
    if (!args.Quiet)
        std::fprintf(stderr, "%s -> %s (%zu chunk%s)\n", file.c_str(), job.Out.FileName.c_str(),
                     job.Plan.Chunks.size(), job.Plan.Chunks.size() == 1 ? "" : "s");
    int status = esDone;
    if (args.ChunkDir.empty()) {
        job.Folder = TemporaryFolder(job.Out.FileName);
        if (job.Folder.empty()) {
            std::fprintf(stderr, "tessaly-cli: cannot make a folder beside %s: %s\n",
                         job.Out.FileName.c_str(), std::strerror(errno));
            return esFailed;
        }
    } else {
        job.Folder = args.ChunkDir;
    }
    if (!args.Join)
        status = MakePieces(component, args, job, MyPieces(args, job.Plan.Pieces()));
    if (status == esDone || status == esWarnings) {
        if (JoinPieces(job, error)) {
            if (done.Described)
                RecordDone(done.Wanted, job.Out.FileName, false);
            if (!args.Quiet)
                std::fprintf(stderr, "%s: done, joined from %d pieces, %jd kB\n",
                             job.Out.FileName.c_str(), job.Plan.Pieces(),
                             intmax_t(fs::file_size(job.Out.FileName, ec) / 1024));
        } else {
            std::fprintf(stderr, "tessaly-cli: %s\n", error.c_str());
            entry.Message = error;
            status = esFailed;
        }
    } else if (status < 128) {
        entry.Message = file + ": a piece failed, nothing was joined";
        std::fprintf(stderr, "tessaly-cli: %s\n", entry.Message.c_str());
        status = esFailed;
    }
    // Pieces are kept in --chunk-dir for the next run to go on from; our own folder goes.
    if (args.ChunkDir.empty())
        fs::remove_all(job.Folder, ec);
    return status;
}

} // namespace

int SplitConvertCommand(TEngineComponent& component, const TConvertArguments& args,
                        const TDialogPlatform& platform, const TReportEntry& reported,
                        const std::function<void(TReportEntry)>& report) {
    std::set<std::string> runNames;
    TTally tally;
    for (const std::string& file : ShardFiles(args.Files, 1, 1)) {
        TReportEntry entry = reported;
        entry.Source = file;
        const auto begun = std::chrono::steady_clock::now();
        const std::clock_t processor = std::clock();
        const int status = SplitFile(component, args, platform, file, runNames, entry);
        entry.WallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        entry.ProcessorSeconds = double(std::clock() - processor) / CLOCKS_PER_SEC;
        if (entry.Result.empty())
            entry.Result = status == esDone       ? "done"
                           : status == esWarnings ? "done with warnings"
                           : status >= 128        ? "stopped"
                                                  : "failed";
        report(std::move(entry));
        if (status >= 128)
            return status;
        ++(status == esDone || status == esWarnings ? tally.Done : tally.Failed);
    }
    return ExitStatus(tally);
}

} // namespace tessaly::cli
