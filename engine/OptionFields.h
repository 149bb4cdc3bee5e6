// Each option record's fields, listed once for every reader and writer of them (the queue file,
// the record of completed conversions): f(name, field) for each.
#pragma once

#include "engine/EngineComponent.h"

namespace tessaly {

// Hands a record's fields to a caller's visitor one at a time, in the order written, pairing each
// with a text name. The record is taken by non-const reference, so one list serves a visitor that
// reads a field and one that assigns to it in place. The visitor is a template argument called
// with the fields' own types, so it must accept each of them, usually as a generic lambda or an
// overload set. What it returns is ignored, so it cannot end the walk early by a result.
template <class F> void VisitFields(TInputOptions& o, F&& f) {
    f("FileName", o.FileName);
    f("FileFormat", o.FileFormat);
    f("StartTime", o.StartTime);
    f("ProgramID", o.ProgramID);
    f("ExtOptions", o.ExtOptions);
}

// The names are literals, separate from the members: renaming a member leaves the name the visitor
// sees unchanged, while editing a literal changes it for each visitor. A member without a line
// here is never visited.
template <class F> void VisitFields(TOutputOptions& o, F&& f) {
    f("FileName", o.FileName);
    f("FileExt", o.FileExt);
    f("FileFormat", o.FileFormat);
    f("PacketSize", o.PacketSize);
    f("MuxRate", o.MuxRate);
    f("MuxDelay", o.MuxDelay);
    f("MuxPreload", o.MuxPreload);
    f("AudioCodec", o.AudioCodec);
    // Visited unconditionally: whatever its value, the audio fields after it are still passed.
    f("DisableAudio", o.DisableAudio);
    f("AudioVolume", o.AudioVolume);
    f("AudioChannels", o.AudioChannels);
    f("AudioSampleRate", o.AudioSampleRate);
    f("AudioBitrate", o.AudioBitrate);
    f("AudioBitrateTolerance", o.AudioBitrateTolerance);
    f("AudioLanguage", o.AudioLanguage);
    f("AudioSync", o.AudioSync);
    f("AudioTag", o.AudioTag);
    f("VideoCodec", o.VideoCodec);
    f("DisableVideo", o.DisableVideo);
    f("FrameRate", o.FrameRate);
    f("FrameSize", o.FrameSize);
    f("FrameAspect", o.FrameAspect);
    f("CropTop", o.CropTop);
    f("CropBottom", o.CropBottom);
    f("CropLeft", o.CropLeft);
    f("CropRight", o.CropRight);
    f("PadTop", o.PadTop);
    f("PadBottom", o.PadBottom);
    f("PadLeft", o.PadLeft);
    f("PadRight", o.PadRight);
    f("PadColor", o.PadColor);
    f("GOPSize", o.GOPSize);
    f("VideoBitrate", o.VideoBitrate);
    f("VideoMaxRate", o.VideoMaxRate);
    f("VideoMinRate", o.VideoMinRate);
    f("VideoBitrateTolerance", o.VideoBitrateTolerance);
    f("VideoBufSize", o.VideoBufSize);
    f("VideoSync", o.VideoSync);
    f("VideoTag", o.VideoTag);
    f("VideoFilters", o.VideoFilters);
    f("DisableSubtitle", o.DisableSubtitle);
    f("SubtitleLanguage", o.SubtitleLanguage);
    f("SubtitleCodec", o.SubtitleCodec);
    f("CopyTimestamps", o.CopyTimestamps);
    f("RecordingTime", o.RecordingTime);
    f("Timestamp", o.Timestamp);
    f("Year", o.Year);
    f("Track", o.Track);
    f("Title", o.Title);
    f("Author", o.Author);
    f("Copyright", o.Copyright);
    f("Comment", o.Comment);
    f("Album", o.Album);
    f("Genre", o.Genre);
    f("Target", o.Target);
    f("TargetNorm", o.TargetNorm);
    f("TargetFallbackNorm", o.TargetFallbackNorm);
    f("CustomHook", o.CustomHook);
    f("BeforeHook", o.BeforeHook);
    f("HookTimeRanges", o.HookTimeRanges);
    // The input record also uses this name, as it does FileName and FileFormat, so a name
    // identifies a field only within its own record.
    f("ExtOptions", o.ExtOptions);
    f("KeepStreams", o.KeepStreams);
    f("AudioFilters", o.AudioFilters);
}

} // namespace tessaly
