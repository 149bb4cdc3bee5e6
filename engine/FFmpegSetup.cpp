// The transcode set-up: the run's tables, the source of each output stream, codec parameters
// for copies and encoders, codecs opened, metadata maps and headers written.
#include "engine/AloneEncoders.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegInternal.h"
#include "engine/ThreadPlan.h"

#include "media/AVCodecHlpr.h"
#include "media/AVFormatHlpr.h"
#include "media/AVProbe.h"
#include "media/AVUtilHlpr.h"
#include "media/TextFormat.h"

#include <cstring>
#include <ctime>

namespace tessaly {

namespace {

// x264 warns past this many threads asked for.
constexpr int MaxAskedX264Threads = 16;

// Marked noreturn, so callers need no return after it.
[[noreturn]] void Fail(const std::string& text) {
    throw FFMpegException(text);
}

// The copy keeps the input's codec tag only when the output container can carry it.
uint32_t CopiedCodecTag(const AVOutputFormat* format, const AVCodecParameters* input) {
    // Four cases: a container without a tag table keeps the input's tag; so does one whose table
    // reads the tag as the same codec; so does one with no tag for the codec at all. Otherwise 0
    // leaves the choice to the muxer.
    if (!format->codec_tag)
        return input->codec_tag;
    if (av::av_codec_get_id(format->codec_tag, input->codec_tag) == input->codec_id)
        return input->codec_tag;
    if (av::av_codec_get_tag(format->codec_tag, input->codec_id) == 0)
        return input->codec_tag;
    return 0;
}

// A key the source lacks leaves the target untouched; one it has replaces the target's value.
void CopyTag(AVDictionary** to, const AVDictionary* from, const char* key) {
    if (const AVDictionaryEntry* entry = av::av_dict_get(from, key, nullptr, 0))
        av::av_dict_set(to, key, entry->value, 0);
}

// Pictures kept as stored (copied, or "autorotate=0") take their display matrix along, for
// the containers that carry one (MP4, MOV).
void CopyDisplayMatrix(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix = av::av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix)
        return;
    // The new side data belongs to the output stream and is freed with it, so the matrix is copied
    // rather than shared with the input.
    uint8_t* copy = av::av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
    if (!copy)
        Fail("av_mallocz fail");
    std::memcpy(copy, matrix, size);
}

} // namespace

// The reading thread and the encode thread of a pipelined run are a core's work each:
// automatic threads of the libraries' picture codecs take one core fewer of the session's
// share. 0: the count set stays.
int TRunPlan::PipelinedPictureThreads() const {
    // A thread count the user set is respected unless the session has a core share. A share of 8
    // gives 7 threads, and a share of 1 still gives 1.
    if (!S.Pipelined || (S.ThreadCount != 0 && !S.CoreShare))
        return 0;
    return std::max(1, (S.CoreShare ? S.CoreShare : UsableCores()) - 1);
}

// Encoders with threads of their own (x264's and the like) keep theirs. x264's automatic
// count (1.5 a core, at most one per two rows of macroblocks) is sized for a process whose own
// thread also decodes; beside a reading thread of its own one frame thread more keeps the
// cores busy.
int TRunPlan::PipelinedEncoderThreads(const AVCodec* encoder, const AVCodecContext* codec) const {
    if (!(encoder->capabilities & AV_CODEC_CAP_OTHER_THREADS))
        return PipelinedPictureThreads();
    // Either count, the session's or the codec's own, means the user has decided, and nothing is
    // changed. 0 tells the caller to keep what is set.
    if (!S.Pipelined || S.ThreadCount != 0 || codec->thread_count != 0 ||
        std::strcmp(encoder->name, "libx264") != 0)
        return 0;
    // Past sixteen (a machine of eleven cores or more) x264 warns of a count asked for, and
    // one more thread is worth nothing: its own count stays.
    const int own = std::min(UsableCores() * 3 / 2, std::max(1, (codec->height + 15) / 32));
    // Eight cores at 1080 lines: the smaller of 12 and 1095 / 32 = 34 is 12, so 13 are asked for.
    // At 144 lines the height decides: 159 / 32 = 4, so 5. Eleven cores give 16 and would need 17,
    // past the limit, so 0.
    return own + 1 > MaxAskedX264Threads ? 0 : own + 1;
}

namespace {

// Processor time of the calling thread, not time on the clock: waiting for the disk or for other
// threads does not count.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Judged by the first component; an unknown format counts as not deep.
bool DeepSamples(int format) {
    const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(AVPixelFormat(format));
    return desc && desc->comp[0].depth > 8;
}

// Enough pictures to see past the first, which costs more than the rest; the read-ahead is
// bounded for files whose other streams come first.
constexpr int MeasuredPictures = 12;
// Counts the packets of all streams of the file, not just the one measured.
constexpr size_t ReadAheadPackets = 400;
constexpr int64_t ReadAheadBytes = 32 << 20;

} // namespace

// Decodes the stream's first packets on a throwaway decoder and returns the processor time of the
// median one in milliseconds, or 0 when it could not be measured. The packets it reads stay in the
// file's ReadAhead, in file order, because the input has moved past them.
double TRunPlan::MeasureDecodeCost(TTranscodeTables& tables, const TInputStreamState& ist,
                                   const AVCodec* decoder) {
    TCodecContextPtr trial(av::avcodec_alloc_context3(decoder));
    if (!trial || av::avcodec_parameters_to_context(trial.get(), ist.Stream->codecpar) < 0)
        return 0;
    trial->pkt_timebase = ist.Stream->time_base;
    // One thread, so that the decoding happens in this thread and its processor clock sees all of
    // it.
    trial->thread_count = 1;
    trial->max_pixels = DefaultMaxPixels;
    {
        // Held for the opening alone; the caller must not hold this lock already, or the thread
        // would block on itself.
        std::lock_guard guard(CodecLock());
        if (av::avcodec_open2(trial.get(), decoder, nullptr) < 0)
            return 0;
    }
    AVFormatContext* input = Session.InputFiles[size_t(ist.FileIndex)].get();
    std::vector<TPacketPtr>& ahead = tables.Files[size_t(ist.FileIndex)].ReadAhead;
    TFramePtr frame(av::av_frame_alloc());
    int sent = 0;
    int64_t bytes = 0;
    // The median picture: the first (a keyframe, and the decoder's first use, paging its code
    // in) and any other held up are left out of the figure.
    std::vector<double> spent;
    auto decode = [&](const AVPacket* packet) {
        const double start = ThreadSeconds();
        // The pictures themselves are of no use here; each is given back at once so that the
        // decoder can reuse its buffers.
        if (av::avcodec_send_packet(trial.get(), packet) >= 0)
            while (av::avcodec_receive_frame(trial.get(), frame.get()) >= 0)
                av::av_frame_unref(frame.get());
        // The count is raised before the call, so the first packet (sent is 1) is not recorded,
        // nor is the final drain, which has no packet.
        if (packet && sent > 1)
            spent.push_back(ThreadSeconds() - start);
    };
    // A short source is weighed on fewer pictures: at most a twentieth of them is decoded twice.
    int pictures = MeasuredPictures;
    const AVRational rate = ist.Stream->avg_frame_rate;
    if (input->duration > 0 && rate.num > 0 && rate.den > 0) {
        // 4 s at 25 pictures a second are 100 expected, and a twentieth is 5. A minute gives 75,
        // cut to 12; one second gives 1, raised to 3 so that a median still means something.
        const double expected = double(input->duration) / AV_TIME_BASE * rate.num / rate.den;
        pictures = std::clamp(int(expected / 20), 3, MeasuredPictures);
    }
    // The limits are tested before each read, so the last packet may carry the byte count somewhat
    // past its bound.
    while (sent < pictures && ahead.size() < ReadAheadPackets && bytes < ReadAheadBytes) {
        TPacketPtr packet(av::av_packet_alloc());
        // The end of the file or a read error just ends the measurement, which goes on with the
        // packets it has.
        if (!packet || av::av_read_frame(input, packet.get()) < 0)
            break;
        bytes += packet->size;
        if (packet->stream_index == ist.Index) {
            ++sent;
            decode(packet.get());
        }
        // Packets of other streams are kept as well: dropping them would lose their sound or
        // subtitles from the run.
        ahead.push_back(std::move(packet));
    }
    decode(nullptr);
    // Fewer than two packets of the stream leave nothing to judge by.
    if (spent.empty())
        return 0;
    // A full sort is not needed for the middle value: of 11 times the one at index 5, the sixth
    // smallest, is put in its place.
    std::nth_element(spent.begin(), spent.begin() + spent.size() / 2, spent.end());
    return spent[spent.size() / 2] * 1000;
}

// Weighs the decoder's work against the scaling and encoding its pictures go on to, and picks a
// thread count from that. Returns 0 when the count already set should stay. May read ahead in the
// input, so it belongs in the set-up, before the run reads packets.
int TRunPlan::PipelinedDecoderThreads(TTranscodeTables& tables, int streamIndex,
                                      const AVCodec* decoder) {
    const int fallback = PipelinedPictureThreads();
    const TInputStreamState& ist = tables.Streams[size_t(streamIndex)];
    // A paced input is read at its own speed: nothing is gained, and reading ahead would
    // break the pace.
    if (!fallback || ist.RateEmu)
        return fallback;
    const AVCodecParameters* in = ist.Stream->codecpar;
    TPictureCosts costs;
    costs.DecoderFrameThreads = decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS;
    const long long inPixels = (long long)in->width * in->height;
    // One decoded stream may feed several outputs, and their costs add up; copied outputs need no
    // pictures and cost nothing here.
    for (const TOutputStreamState& ost : tables.Outputs) {
        if (ost.SourceIndex != streamIndex || !ost.EncodingNeeded)
            continue;
        const AVCodecContext* codec = ost.Setup->Codec.get();
        const AVCodec* encoder = ost.Setup->ChosenEncoder();
        // An output size not yet set stands for the input's.
        const long long outPixels =
            codec->width > 0 ? (long long)codec->width * codec->height : inPixels;
        // Scaling costs something only where the picture's size or its pixel format changes.
        if (outPixels != inPixels || codec->pix_fmt != in->format)
            costs.Scale += ScaleCostEstimate(inPixels, outPixels, DeepSamples(in->format));
        costs.Encode += EncodeCostEstimate(
            encoder ? encoder->name : nullptr,
            encoder && (encoder->capabilities & AV_CODEC_CAP_OTHER_THREADS), outPixels);
    }
    const int cores = S.CoreShare ? S.CoreShare : UsableCores();
    // With one core, or a decoder without frame threads, the trial decode is skipped and Decode
    // keeps its initial value.
    if (cores >= 2 && costs.DecoderFrameThreads)
        costs.Decode = MeasureDecodeCost(tables, ist, decoder);
    const TDecoderThreads chosen = ChooseDecoderThreads(costs, cores, fallback);
    Session.Log(1, FormatText("Threads for stream #%d.%d: %s; %d decoder thread%s", ist.FileIndex,
                              ist.Index, chosen.Why.c_str(), chosen.Count,
                              chosen.Count == 1 ? "" : "s"));
    return chosen.Count;
}

namespace {

// Tells whether a colon-separated list sets the name. It compares at the start of each item, so
// "pools" is not found inside "numa-pools=4". In "crf=20:pools=4" the first try is at 0 and the
// second at 7, just after the colon.
bool HasParam(const std::string& params, const char* name) {
    const std::string key = std::string(name) + "=";
    for (size_t at = 0; at < params.size(); at = params.find(':', at) + 1) {
        if (params.compare(at, key.size(), key) == 0)
            return true;
        // Must leave here after the last item: npos + 1 wraps to 0, and the loop would start over
        // without end.
        if (params.find(':', at) == std::string::npos)
            break;
    }
    return false;
}

} // namespace

// x265 and SVT-AV1 count the host's cores, not the ones the process may run on, and x265's
// pools even move their threads onto the others (a Slurm task, a cpuset, taskset, or a share of
// several files at once would get every core of the machine): they are told the session's
// cores, unless the user's parameters say otherwise. On a machine wholly the process's own the
// count is theirs. Returns what was added, for the log.
std::string TRunPlan::ConfineEncoderThreads(AVCodecContext* codec, const AVCodec* encoder) const {
    // Stays null for encoders that need no telling, which then return with nothing added.
    const char* key = nullptr;
    const char* names[2] = {nullptr, nullptr};
    if (std::strcmp(encoder->name, "libx265") == 0) {
        key = "x265-params";
        names[0] = "pools";
        names[1] = "numa-pools";
    } else if (std::strcmp(encoder->name, "libsvtav1") == 0) {
        key = "svtav1-params";
        names[0] = "lp";
    }
    // The parameters live in the encoder's private options; without them there is nowhere to add
    // any.
    if (!key || !codec->priv_data)
        return "";
    const std::string params = EncoderParams(codec, key);
    // Either spelling set by the user is enough to leave the encoder alone.
    for (const char* name : names)
        if (name && HasParam(params, name))
            return "";
    const int cores = S.ThreadCount ? S.ThreadCount : UsableCores();
    // For example "pools=8" for x265 or "lp=8" for SVT-AV1.
    const std::string added = FormatText("%s=%d", names[0], cores);
    // An empty result also means the encoder did not take the parameter, so the log never claims a
    // limit that was not set.
    if (!AddEncoderParams(codec, key, added))
        return "";
    return added;
}

// A row for each input file and stream and each output stream; the stream maps checked.
void TRunPlan::BuildTables(TTranscodeTables& tables) {
    auto& files = tables.Files;
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    for (const auto& input : Session.InputFiles) {
        TInputFileState file;
        // Streams of all inputs share one flat table. If file 0 has two streams, file 1 starts at
        // 2 and its stream 1 is row 3.
        file.FirstStream = static_cast<int>(streams.size());
        file.FileStreamCount = static_cast<int>(input->nb_streams);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            TInputStreamState& ist = streams.emplace_back();
            ist.FileIndex = static_cast<int>(files.size());
            ist.Index = static_cast<int>(i);
            ist.Stream = input->streams[i];
            // The file's own row is added after this loop, so until then files.size() is the index
            // of the current file.
            ist.RateEmu = Session.InputRateEmu[files.size()];
            ist.RateEmuStart = av::av_gettime_relative();
        }
        files.push_back(std::move(file));
    }
    size_t outputCount = 0;
    for (const auto& output : Session.OutputFiles) {
        // Lacking, when set, says why the output got no stream and is the more useful message.
        if (output->Streams.empty())
            Fail(output->Lacking.empty() ? "Output file does not contain any stream"
                                         : output->Lacking);
        outputCount += output->Streams.size();
    }
    // Either no maps at all or exactly one for each output stream: ChooseSources takes them by
    // position.
    if (!S.Muxing.StreamMaps.empty() && S.Muxing.StreamMaps.size() != outputCount)
        Fail("Number of stream maps must match number of output streams");
    // Checked here once, so that ChooseSources can index the tables with the maps' numbers without
    // testing them again.
    auto validStream = [&](int file, int stream) {
        return file >= 0 && file < int(files.size()) && stream >= 0 &&
               stream < files[file].FileStreamCount;
    };
    for (const TStreamMapEntry& map : S.Muxing.StreamMaps) {
        if (!validStream(map.FileIndex, map.StreamIndex))
            Fail(FormatText("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
        if (!validStream(map.SyncFileIndex, map.SyncStreamIndex))
            Fail(FormatText("Could not find sync stream #%d.%d", map.SyncFileIndex,
                            map.SyncStreamIndex));
    }
    outputs.reserve(outputCount);
    for (size_t f = 0; f < Session.OutputFiles.size(); ++f)
        for (size_t i = 0; i < Session.OutputFiles[f]->Streams.size(); ++i) {
            TOutputStreamState& ost = outputs.emplace_back();
            ost.FileIndex = int(f);
            ost.Index = int(i);
            // Numbers the output streams across all files; the report finds a stream's written
            // figures by it.
            ost.Slot = int(outputs.size() - 1);
            ost.Setup = &Session.OutputFiles[f]->Streams[i];
            ost.Stream = ost.Setup->Stream;
        }
}

// Gives each output stream an input stream of its type by one of three ways: the stream maps, a
// chosen program, or a search of all inputs. The input table must not grow from here on, as
// outputs keep pointers into it.
void TRunPlan::ChooseSources(TTranscodeTables& tables) {
    auto& files = tables.Files;
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    // The source of each output stream.
    for (size_t k = 0; k < outputs.size(); ++k) {
        TOutputStreamState& ost = outputs[k];
        const AVMediaType type = ost.Setup->Codec->codec_type;
        AVFormatContext* outContext = Session.OutputFiles[ost.FileIndex]->Context.get();
        int source = -1;
        if (!S.Muxing.StreamMaps.empty()) {
            const TStreamMapEntry& map = S.Muxing.StreamMaps[k];
            source = files[map.FileIndex].FirstStream + map.StreamIndex;
            // A map may name any stream that exists, so the type still has to be compared.
            if (streams[source].Stream->codecpar->codec_type != type) {
                av::av_dump_format(outContext, ost.FileIndex, outContext->url, 1);
                Fail(FormatText("Codec type mismatch for mapping #%d.%d -> #%d.%d", map.FileIndex,
                                map.StreamIndex, ost.FileIndex, ost.Index));
            }
        } else if (S.Muxing.ProgramId != 0) {
            // The first unclaimed stream of the right type within the program wins. A stream is
            // not shared here: when the program has no more of the type, the output fails below.
            for (size_t f = 0; f < Session.InputFiles.size() && source < 0; ++f)
                for (unsigned p = 0; p < Session.InputFiles[f]->nb_programs && source < 0; ++p) {
                    const AVProgram* program = Session.InputFiles[f]->programs[p];
                    if (program->id != S.Muxing.ProgramId)
                        continue;
                    for (unsigned j = 0; j < program->nb_stream_indexes && source < 0; ++j) {
                        int candidate = files[f].FirstStream + int(program->stream_index[j]);
                        if (streams[candidate].Unclaimed &&
                            streams[candidate].Stream->codecpar->codec_type == type)
                            source = candidate;
                    }
                }
        } else {
            // A cover picture is never the video unless the input has nothing else.
            auto candidate = [&](size_t j) {
                return streams[j].Stream->codecpar->codec_type == type &&
                       !IsAttachedPicture(streams[j].Stream);
            };
            // Of several programs, pictures and sound of the same one.
            for (size_t j = 0; j < streams.size() && source < 0; ++j) {
                // First pass: an unclaimed stream that also belongs to the default program of its
                // file.
                const TInputStreamState& ist = streams[j];
                if (ist.Unclaimed && candidate(j) &&
                    TCustomFFmpeg::InProgram(
                        TCustomFFmpeg::DefaultProgram(Session.InputFiles[ist.FileIndex].get()),
                        unsigned(ist.Index)))
                    source = int(j);
            }
            // Second pass: any unclaimed stream of the type. With one sound input and two sound
            // outputs, the first output claims it, both passes find nothing for the second, and
            // the pass below shares it.
            for (size_t j = 0; j < streams.size() && source < 0; ++j)
                if (streams[j].Unclaimed && candidate(j))
                    source = int(j);
            // Two outputs of one type may share the last input stream of that type.
            for (size_t j = streams.size(); j-- > 0 && source < 0;)
                if (candidate(j))
                    source = int(j);
        }
        if (source < 0) {
            av::av_dump_format(outContext, ost.FileIndex, outContext->url, 1);
            Fail(FormatText("Could not find input stream matching output stream #%d.%d",
                            ost.FileIndex, ost.Index));
        }
        ost.SourceIndex = source;
        streams[source].Unclaimed = false;
        // A stream is its own clock unless a map names another one.
        ost.SyncSource = &streams[source];
        if (!S.Muxing.StreamMaps.empty()) {
            const TStreamMapEntry& map = S.Muxing.StreamMaps[k];
            ost.SyncSource = &streams[files[map.SyncFileIndex].FirstStream + map.SyncStreamIndex];
        }
    }
}

// Fills in each output stream's parameters, from the input for a copy or through the audio and
// video paths for an encoder, and marks which streams need decoding and encoding. OpenDecoders and
// OpenEncoders go by those marks.
void TRunPlan::SetUpStreamParameters(TTranscodeTables& tables, TEncodeSide& side) {
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    // Codec parameters.
    for (TOutputStreamState& ost : outputs) {
        TInputStreamState& ist = streams[ost.SourceIndex];
        const AVCodecParameters* in = ist.Stream->codecpar;
        AVCodecParameters* out = ost.Stream->codecpar;
        AVFormatContext* outContext = Session.OutputFiles[ost.FileIndex]->Context.get();
        // A language already set on the output wins over the source's.
        if (!av::av_dict_get(ost.Stream->metadata, "language", nullptr, 0))
            CopyTag(&ost.Stream->metadata, ist.Stream->metadata, "language");
        if (ost.Setup->Kept)
            CopyTag(&ost.Stream->metadata, ist.Stream->metadata, "title");
        // An encoded stream is a stream of its own kind, not the input's cover picture.
        ost.Stream->disposition = ist.Stream->disposition;
        if (!ost.Setup->StreamCopy)
            ost.Stream->disposition &=
                ~(AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);

        if (ost.Setup->StreamCopy) {
            ist.Copied = true;
            // The tag asked for is read from the codec context: the copy below overwrites the
            // stream's parameters, tag included.
            const uint32_t tag = ost.Setup->Codec->codec_tag;
            const AVRational aspect = ost.Stream->sample_aspect_ratio;
            // A copy passes packets through undecoded, so settings that work on samples or
            // pictures are refused rather than silently ignored.
            if (in->codec_type == AVMEDIA_TYPE_AUDIO && S.Sound.AudioVolume != UnityVolume)
                Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
            if (in->codec_type == AVMEDIA_TYPE_VIDEO && Session.CustomHookHandler)
                Fail("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (in->codec_type == AVMEDIA_TYPE_VIDEO && S.Hooks.VideoHooksActive)
                Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (in->codec_type == AVMEDIA_TYPE_VIDEO && Session.PostHookFlags != 0)
                Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            // Data and attachment streams end here.
            if (in->codec_type != AVMEDIA_TYPE_AUDIO && in->codec_type != AVMEDIA_TYPE_VIDEO &&
                in->codec_type != AVMEDIA_TYPE_SUBTITLE)
                Fail("invalid codec_type of output stream");
            if (av::avcodec_parameters_copy(out, in) < 0)
                Fail("av_mallocz fail");
            out->codec_tag = tag ? tag : CopiedCodecTag(outContext->oformat, in);
            // Copied packets keep their timing, so the stream starts from the input's time base.
            ost.Stream->time_base = ist.Stream->time_base;
            if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
                // These codecs have no fixed block size, and the value carried over from the input
                // could mislead the muxer; 0 means not stated.
                if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) ||
                    out->codec_id == AV_CODEC_ID_AC3)
                    out->block_align = 0;
            } else if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
                // An aspect ratio set for the output goes over the one copied from the input.
                if (aspect.num)
                    out->sample_aspect_ratio = aspect;
                CopyDisplayMatrix(ist.Stream, ost.Stream);
            }
            // The marks below are for encoded streams: a copied one opens no encoder and asks for
            // no decoder.
            continue;
        }
        switch (ost.Setup->Codec->codec_type) {
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        case AVMEDIA_TYPE_AUDIO:
            TAudioPath(Session).SetUp(ost, ist);
            break;
        case AVMEDIA_TYPE_VIDEO:
            TVideoPath(Session).SetUp(ost, ist);
            // With rotation off the picture is encoded as stored, and players need the matrix to
            // turn it.
            if (!S.Picture.AutoRotate)
                CopyDisplayMatrix(ist.Stream, ost.Stream);
            break;
        default:
            Fail("invalid codec_type of output stream");
        }
        // Set after the switch, so that a subtitle stream, which needs no set-up of its own, is
        // marked too.
        ost.EncodingNeeded = true;
        ist.DecodingNeeded = true;
    }
    // A second loop, once all streams are set up; k is the stream's place in both the outputs and
    // the encode side's table.
    for (size_t k = 0; k < outputs.size(); ++k)
        if (outputs[k].EncodingNeeded &&
            (outputs[k].Setup->Codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
            TVideoPath(Session).OpenPassLog(outputs[k], side.Streams[k], int(k));
}

// Options nothing took, the outputs and where each of their streams comes from.
void TRunPlan::LogStreamMapping(const TTranscodeTables& tables) {
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    for (const TPrivateOption& option : S.PrivateOptions)
        if (!option.Taken)
            Session.Log(0,
                        FormatText("Option '%s' not used: no encoder or muxer of this conversion "
                                   "knows it",
                                   option.Name.c_str()));
    if (S.Diagnostics.Verbose >= 0) {
        Session.Log(1, "Stream mapping:");
        for (const TOutputStreamState& ost : outputs) {
            const TInputStreamState& ist = streams[ost.SourceIndex];
            Session.Log(1, FormatText("  Stream #%d.%d -> #%d.%d", ist.FileIndex, ist.Index,
                                      ost.FileIndex, ost.Index));
            // A clock of its own is the normal case and is not mentioned.
            if (ost.SyncSource != &ist)
                Session.Log(1, FormatText(" [sync #%d.%d]", ost.SyncSource->FileIndex,
                                          ost.SyncSource->Index));
            const char* from = av::avcodec_get_name(ist.Stream->codecpar->codec_id);
            if (ost.Setup->StreamCopy)
                Session.Log(1, FormatText("    copied (%s)", from));
            else
                Session.Log(1, FormatText("    %s encoded as %s", from,
                                          ost.Setup->Encoder
                                              ? ost.Setup->Encoder->name
                                              : av::avcodec_get_name(ost.Setup->Codec->codec_id)));
        }
    }
}

// A copied input stream has no decoder unless another output encodes from it.
void TRunPlan::OpenDecoders(TTranscodeTables& tables) {
    auto& streams = tables.Streams;
    // Decoders first: an encoder of text subtitles takes its header from the decoder.
    for (TInputStreamState& ist : streams) {
        if (!ist.DecodingNeeded)
            continue;
        const AVCodecParameters* in = ist.Stream->codecpar;
        const AVCodec* decoder = av::avcodec_find_decoder(in->codec_id);
        if (!decoder)
            Fail(FormatText("Unsupported codec (id=%d) for input stream #%d.%d", in->codec_id,
                            ist.FileIndex, ist.Index));
        ist.Decoder.reset(av::avcodec_alloc_context3(decoder));
        if (!ist.Decoder || av::avcodec_parameters_to_context(ist.Decoder.get(), in) < 0)
            Fail("av_mallocz fail");
        // Lets the decoder make sense of packet times, which are in the stream's units.
        ist.Decoder->pkt_timebase = ist.Stream->time_base;
        // "sameq" encodes each picture at the quantiser its source was coded with.
        if (S.Coding.SameQuality && in->codec_type == AVMEDIA_TYPE_VIDEO)
            ist.Decoder->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
        ist.Decoder->thread_count = S.ThreadCount;
        // Sound keeps the session's count; for pictures a result of 0 does too. This runs before
        // the lock below is taken, because the trial decode takes the same lock.
        if (in->codec_type == AVMEDIA_TYPE_VIDEO)
            if (const int threads =
                    PipelinedDecoderThreads(tables, int(&ist - streams.data()), decoder))
                ist.Decoder->thread_count = threads;
        // A picture size a damaged or hostile file states is refused past the limit; the user's
        // max_pixels, applied next, raises it.
        ist.Decoder->max_pixels = DefaultMaxPixels;
        const int flags = in->codec_type == AVMEDIA_TYPE_VIDEO   ? AV_OPT_FLAG_VIDEO_PARAM
                          : in->codec_type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM
                                                                 : AV_OPT_FLAG_SUBTITLE_PARAM;
        // Comes after the defaults above, so that what the user set, threads included, has the
        // last word. The flags limit it to decoding options of the stream's type.
        Session.ApplyGenericOptions(ist.Decoder.get(), Session.CodecOptionContext(in->codec_type),
                                    flags | AV_OPT_FLAG_DECODING_PARAM);
        std::lock_guard guard(CodecLock());
        if (av::avcodec_open2(ist.Decoder.get(), decoder, nullptr) < 0) {
            // Opening fails in the same way for many reasons; an oversized picture is told apart
            // so that the message can say so.
            const std::string over = OverPixelLimit(in, ist.Decoder->max_pixels);
            if (!over.empty())
                Fail(FormatText("%s: no picture of stream #%d.%d could be decoded: %s",
                                Session.InputFiles[size_t(ist.FileIndex)]->url, ist.FileIndex,
                                ist.Index, over.c_str()));
            Fail(FormatText("Error while opening codec for input stream #%d.%d", ist.FileIndex,
                            ist.Index));
        }
    }
}

// Settles threads, time base and subtitle header of each encoder before opening it, as the encoder
// reads them then, and afterwards hands its final parameters to the output stream.
void TRunPlan::OpenEncoders(TTranscodeTables& tables) {
    auto& streams = tables.Streams;
    auto& outputs = tables.Outputs;
    for (TOutputStreamState& ost : outputs) {
        if (!ost.EncodingNeeded)
            continue;
        AVCodecContext* codec = ost.Setup->Codec.get();
        const AVCodec* encoder = ost.Setup->ChosenEncoder();
        if (!encoder)
            Fail(
                FormatText("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.Index));
        const AVCodecContext* decoder = streams[ost.SourceIndex].Decoder.get();
        if (codec->codec_type == AVMEDIA_TYPE_SUBTITLE && decoder && decoder->subtitle_header &&
            !codec->subtitle_header) {
            // Allocated by the library's allocator because the codec context frees it. The extra
            // zero byte ends the text for readers that expect a string and is not counted in the
            // size.
            codec->subtitle_header =
                static_cast<uint8_t*>(av::av_mallocz(size_t(decoder->subtitle_header_size) + 1));
            if (!codec->subtitle_header)
                Fail("av_mallocz fail");
            std::memcpy(codec->subtitle_header, decoder->subtitle_header,
                        size_t(decoder->subtitle_header_size));
            codec->subtitle_header_size = decoder->subtitle_header_size;
        }
        // An encoder needs a time base: the stream's if it has one, otherwise the source's.
        if (codec->time_base.num == 0)
            codec->time_base = ost.Stream->time_base.num
                                   ? ost.Stream->time_base
                                   : streams[ost.SourceIndex].Stream->time_base;
        if (ost.LogFileName.size())
            TVideoPath::CheckPassStatistics(codec, ost.LogFileName);
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            // 0 means the count already set stays.
            if (const int threads = PipelinedEncoderThreads(encoder, codec))
                codec->thread_count = threads;
            // After the thread count and before the opening, since the encoder parameters are read
            // when it opens.
            const std::string confined = ConfineEncoderThreads(codec, encoder);
            if (!confined.empty())
                Session.Log(1,
                            FormatText("Threads for output stream #%d.%d: %s on the session's "
                                       "cores (%s)",
                                       ost.FileIndex, ost.Index, encoder->name, confined.c_str()));
        }
        // Another session's encoder of the kind is let finish first; a stop ends the wait.
        if (RunsAlone(encoder) &&
            !ClaimAloneEncoder(
                &Session, codec, [this] { return Session.StopRequested.load(); },
                [this, encoder] {
                    Session.Log(1, FormatText("Waiting for another conversion's %s encoder to "
                                              "finish: two cannot run at once",
                                              encoder->name));
                }))
            throw TStoppedInSetUp();
        {
            // Taken after the wait above, never during it: another session frees its encoder under
            // this same lock, and a waiter holding it would keep that encoder from finishing. The
            // block ends the hold right after the opening.
            std::lock_guard guard(CodecLock());
            if (av::avcodec_open2(codec, encoder, nullptr) < 0)
                Fail(FormatText("Error while opening codec for output stream #%d.%d - maybe "
                                "incorrect parameters such as bit_rate, rate, width or height",
                                ost.FileIndex, ost.Index));
        }
        if (av::avcodec_parameters_from_context(ost.Stream->codecpar, codec) < 0)
            Fail("av_mallocz fail");
        // Which encoder made the stream, for containers that keep it (Matroska, WebM).
        if (!(codec->flags & AV_CODEC_FLAG_BITEXACT)) {
            // Major, minor and micro are packed into one number: 1 << 16 | 2 << 8 | 3 prints as
            // 1.2.3. Bit-exact output leaves the tag out, so that it does not vary with the
            // library.
            const unsigned version = av::avcodec_version();
            av::av_dict_set(&ost.Stream->metadata, "encoder",
                            FormatText("Lavc%u.%u.%u %s", version >> 16, (version >> 8) & 255,
                                       version & 255, encoder->name)
                                .c_str(),
                            0);
        }
        // The encoder's buffer model (VBV size, rates) tells MPEG muxers how to pace packets.
        for (int i = 0; i < codec->nb_coded_side_data; ++i) {
            const AVPacketSideData& data = codec->coded_side_data[i];
            // The stream frees its side data itself, so it gets a copy and not the encoder's own.
            uint8_t* copy = av::av_stream_new_side_data(ost.Stream, data.type, data.size);
            if (!copy)
                Fail("av_mallocz fail");
            std::memcpy(copy, data.data, data.size);
        }
        // The stream takes the encoder's time base before the filters and the muxer see it; the
        // muxer may still choose another when it writes the header.
        ost.Stream->time_base = codec->time_base;
        // Summed for the "global headers" figure of the final statistics.
        Session.Run->ExtraSize += codec->extradata_size;
    }
}

// The files' tags the metadata maps name.
void TRunPlan::CopyMetadataMaps() {
    for (const TMetaDataMapEntry& map : S.Muxing.MetaDataMaps) {
        // The indices come from the settings and are tested before either list is indexed.
        if (map.OutFile < 0 || map.OutFile >= Session.OutputFileCount())
            Fail(FormatText("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile,
                            map.OutFile, map.InFile));
        if (map.InFile < 0 || map.InFile >= Session.InputFileCount())
            Fail(FormatText("Invalid input file index %d map_meta_data(%d,%d)", map.InFile,
                            map.OutFile, map.InFile));
        AVDictionary** to = &Session.OutputFiles[map.OutFile]->Context->metadata;
        const AVDictionary* from = Session.InputFiles[map.InFile]->metadata;
        // Nine common tags are carried over, no others; one the input has replaces the output's.
        for (const char* key : {"title", "artist", "author", "copyright", "comment", "album",
                                "date", "track", "genre"})
            CopyTag(to, from, key);
    }
}

void TRunPlan::InitBitstreamFilters(TTranscodeTables& tables) {
    auto& outputs = tables.Outputs;
    // Bitstream filters take the stream's final parameters, and may change them.
    for (TOutputStreamState& ost : outputs) {
        const AVCodecParameters* parameters = ost.Stream->codecpar;
        AVRational timeBase = ost.Stream->time_base;
        for (TBsfContextPtr& filter : ost.Setup->BsfChain) {
            // Each filter starts from what the one before it gives out: the first from the stream,
            // the second from the first one's par_out and time_base_out. A filter must be
            // initialised before its output fields are valid, so the order is fixed.
            if (av::avcodec_parameters_copy(filter->par_in, parameters) < 0)
                Fail("av_mallocz fail");
            filter->time_base_in = timeBase;
            if (av::av_bsf_init(filter.get()) < 0)
                Fail(OpenErrorText(FormatText("%s failed for stream %d, codec %s",
                                              filter->filter->name, ost.Index,
                                              av::avcodec_get_name(parameters->codec_id)),
                                   AVERROR(EINVAL)));
            parameters = filter->par_out;
            timeBase = filter->time_base_out;
        }
        // With an empty chain the pointer still names the stream's own parameters and there is
        // nothing to copy.
        if (parameters != ost.Stream->codecpar &&
            av::avcodec_parameters_copy(ost.Stream->codecpar, parameters) < 0)
            Fail("av_mallocz fail");
    }
}

void TRunPlan::OpenOutputs() {
    // Only now is an existing output file truncated.
    for (size_t f = 0; f < Session.OutputFiles.size(); ++f) {
        TOutputFile& output = *Session.OutputFiles[f];
        AVFormatContext* context = output.Context.get();
        // Formats with this flag do their own output and get no file opened here.
        if (!(context->oformat->flags & AVFMT_NOFILE)) {
            // Written under the temporary name; muxers that read their file back (MP4's
            // fast start) find it there too.
            if (output.Partial) {
                // The context owns its url and frees it with the library's allocator, hence
                // av_free and av_strdup.
                av::av_free(context->url);
                context->url = av::av_strdup(output.Partial->Path().c_str());
                if (!context->url)
                    Fail("av_mallocz fail");
            }
            // The message gives the name the user knows, not the temporary one.
            if (av::avio_open(&context->pb, context->url, AVIO_FLAG_WRITE) < 0)
                Fail(FormatText("Could not open '%s'", output.Name.c_str()));
            // Set once the file is open and before the header, so that a header failure still
            // counts as having written to it.
            output.Written = Session.WroteOutput = true;
        }
        if (av::avformat_write_header(context, nullptr) < 0)
            Fail(FormatText("Could not write header for output file #%d (incorrect codec "
                            "parameters ?)",
                            int(f)));
    }
    // A session description is of use when every output is RTP; a single other format turns it
    // off.
    bool allRtp = !Session.OutputFiles.empty();
    for (const auto& output : Session.OutputFiles)
        allRtp &= std::strcmp(output->Context->oformat->name, "rtp") == 0;
    if (allRtp && Session.LogHandler) {
        std::vector<AVFormatContext*> contexts;
        for (const auto& output : Session.OutputFiles)
            contexts.push_back(output->Context.get());
        // Starts as an empty string, so that a failed call leaves an empty description rather than
        // stray bytes.
        char sdp[2048] = "";
        av::av_sdp_create(contexts.data(), int(contexts.size()), sdp, sizeof sdp);
        std::string text = sdp;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        Session.Log(1, "SDP: " + text);
    }
}

// Goes through the first two steps of Make on tables of its own: no codec is opened and no file
// written. It fails with the same errors as a run whose maps or sources do not fit.
std::vector<TPlannedStream> TRunPlan::Describe() {
    TTranscodeTables tables;
    BuildTables(tables);
    ChooseSources(tables);
    std::vector<TPlannedStream> plan;
    for (const TOutputStreamState& ost : tables.Outputs) {
        const TInputStreamState& ist = tables.Streams[size_t(ost.SourceIndex)];
        TPlannedStream& stream = plan.emplace_back();
        stream.OutputFile = ost.FileIndex;
        stream.OutputIndex = ost.Index;
        stream.Type = ost.Setup->Codec->codec_type;
        stream.SourceFile = ist.FileIndex;
        stream.SourceIndex = ist.Index;
        stream.Copied = ost.Setup->StreamCopy;
        // Encoder stays empty for a copied stream. Without a chosen encoder the codec's name
        // stands in.
        if (!stream.Copied)
            stream.Encoder = ost.Setup->Encoder ? ost.Setup->Encoder->name
                                                : av::avcodec_get_name(ost.Setup->Codec->codec_id);
    }
    return plan;
}

std::vector<TPlannedStream> TCustomFFmpeg::PlannedStreams() {
    return TRunPlan(*this).Describe();
}

// Prepares a run from the session's settings to the written headers. Each step relies on the ones
// before it, and any failure is thrown, leaving the clean-up to the session's release.
void TRunPlan::Make(TTranscodeTables& tables, TEncodeSide& side) {
    // Its outputs' files were never claimed: writing them would bypass every check.
    if (S.Muxing.DescribeOnly)
        Fail("The session describes its outputs only: it cannot run");
    BuildTables(tables);
    // Sized before the parameters are set up, which hands out references to its rows for the pass
    // logs.
    side.Streams.resize(tables.Outputs.size());
    ChooseSources(tables);
    SetUpStreamParameters(tables, side);
    LogStreamMapping(tables);
    OpenDecoders(tables);
    OpenEncoders(tables);
    // Said once the streams' parameters are known: before, an encoded stream shows as
    // "Unknown: none".
    for (size_t f = 0; f < Session.OutputFiles.size(); ++f)
        av::av_dump_format(Session.OutputFiles[f]->Context.get(), int(f),
                           Session.OutputFiles[f]->Context->url, 1);
    for (TInputStreamState& ist : tables.Streams) {
        // No next time is known until the stream's first packet or picture gives one.
        ist.Pts = 0;
        ist.NextPts = AV_NOPTS_VALUE;
        ist.IsStart = true;
    }
    // Tags must be in place and the filters' final parameters known before OpenOutputs, because
    // the headers are written there.
    CopyMetadataMaps();
    InitBitstreamFilters(tables);
    OpenOutputs();
    // One frame and two packets, allocated once for the run; the encode side has a packet of its
    // own because it may work on another thread than the one that copies.
    Session.Run->DecodedFrame.reset(av::av_frame_alloc());
    side.EncodedPacket.reset(av::av_packet_alloc());
    Session.Run->CopiedPacket.reset(av::av_packet_alloc());
    if (!Session.Run->DecodedFrame || !side.EncodedPacket || !Session.Run->CopiedPacket)
        Fail("av_mallocz fail");
    // Started last, so that the time spent on set-up does not lower the reported frame rate.
    Session.Run->TimerStart = av::av_gettime_relative();
}

} // namespace tessaly
