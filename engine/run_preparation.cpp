// Run preparation (stream tables, mapping, codecs, headers) and the closing of codecs.
#include <cstdint>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <cstring>

#include "engine/run_state.h"
#include "engine/transcoder.h"
#include "media/loader.h"
#include "media/logger.h"
#include "media/picture_scaler.h"

namespace {

// A fresh, unopened encoder context with the settings of `model` (an encoder context can be
// opened only once).
AVCodecContextPtr CloneEncoderSettings(const AVCodecContext* model, const AVCodec* codec) {
  AVCodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) throw FFmpegException("avcodec_alloc_context failed");
  AVCodecContext* c = context.get();
  av_opt_copy(c, model);
  c->codec_type = model->codec_type;
  c->codec_id = model->codec_id;
  c->codec_tag = model->codec_tag;
  c->time_base = model->time_base;
  c->framerate = model->framerate;
  c->width = model->width;
  c->height = model->height;
  c->sample_aspect_ratio = model->sample_aspect_ratio;
  c->pix_fmt = model->pix_fmt;
  c->sample_rate = model->sample_rate;
  c->sample_fmt = model->sample_fmt;
  c->ch_layout = AVChannelLayout{};  // av_opt_copy may have copied the model's by value
  av_channel_layout_copy(&c->ch_layout, &model->ch_layout);
  c->flags = model->flags;
  c->flags2 = model->flags2;
  c->global_quality = model->global_quality;
  c->gop_size = model->gop_size;
  c->intra_dc_precision = model->intra_dc_precision;
  c->rc_initial_buffer_occupancy = model->rc_initial_buffer_occupancy;
  // Returns null both for a null source and when av_malloc fails, so a copied matrix or override
  // list can come out null even though the model had one; the caller does not check.
  auto duplicate = [](const void* data, size_t size) -> void* {
    if (!data) return nullptr;
    void* copy = av_malloc(size);
    if (copy) std::memcpy(copy, data, size);
    return copy;
  };
  // Quantiser matrices are copied as 64 entries each, one per coefficient of an 8×8 block; a null
  // model matrix stays null.
  c->intra_matrix = static_cast<uint16_t*>(duplicate(model->intra_matrix, 64 * sizeof(uint16_t)));
  c->inter_matrix = static_cast<uint16_t*>(duplicate(model->inter_matrix, 64 * sizeof(uint16_t)));
  c->rc_override_count = model->rc_override_count;
  // The override list is sized by the model's count, so the copy's count and length match (for
  // example 3 entries give 3 × sizeof(RcOverride) bytes).
  c->rc_override = static_cast<RcOverride*>(
      duplicate(model->rc_override, size_t(model->rc_override_count) * sizeof(RcOverride)));
  c->thread_count = 0;  // one job runs at a time and should use every core
  return context;
}

// Containers whose sound begins where its first packet begins, with no way to say how many
// samples of the encoder's start padding come first: Flash SWF (its sound runs with the
// frames) and raw AAC (ADTS).
bool LosesStartPadding(const AVOutputFormat* format) {
  // The name is compared exactly against each of the four entries; an output format with any other
  // name keeps the encoder's start padding as it is.
  for (const char* name : {"swf", "adts", "flv", "avi"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

// A sound encoder that takes frames of one fixed size gets its samples through a FIFO; in
// join mode each entry's stream has its own, in front of the shared encoder.
void MakeAudioFifo(TOutputStreamRun& ost, const AVCodecContext* enc) {
  // No FIFO is made for video or subtitles, for a missing encoder, for a frame size of 0 or 1, or
  // for encoders that accept any frame size; those get their samples directly.
  if (ost.Setup->Type != AVMEDIA_TYPE_AUDIO || !enc || enc->frame_size <= 1 ||
      (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    return;
  // 1024 is only the starting capacity in samples; the FIFO uses the encoder's own sample format
  // and channel count so its frames can be read out at enc->frame_size.
  ost.Fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
  if (!ost.Fifo) throw FFmpegException("av_fifo_alloc fail");
}

}  // namespace

void TCustomTranscoder::DescribeOutputs() {
  for (size_t i = 0; i < FOutputs.size(); ++i) {
    // In join mode only output 0 is described, just as WriteHeaders writes only output 0's header.
    if (FJoin && i > 0) break;
    av_dump_format(FOutputs[i]->Context.get(), int(i), FOutputs[i]->FileName.c_str(), 1);
  }
}

void TCustomTranscoder::LogStreamMapping() {
  // A negative verbosity silences the mapping, and before PrepareRun there is no run table to
  // describe.
  if (FSettings.Verbose < 0 || !FRun) return;
  auto& logger = GlobalLogger();
  logger.Log(this, llVerbose, "Stream mapping:");
  for (const auto& ost : FRun->OutputStreams) {
    const auto& ist = FRun->InputStreams[size_t(ost.SourceIndex)];
    std::string line =
        FormatText("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                   FJoin ? 0 : ost.FileIndex, ost.Index, MediaTypeText(ost.Setup->Type));
    // Source and sync differ only when a stream map names them separately; automatic mapping sets
    // both to the same stream.
    if (ost.SyncIndex != ost.SourceIndex) {
      const auto& sync = FRun->InputStreams[size_t(ost.SyncIndex)];
      line += FormatText(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                         MediaTypeText(sync.Stream->codecpar->codec_type));
    }
    logger.Log(this, llVerbose, line);
  }
}

void TCustomTranscoder::OpenEncoder(TOutputStreamRun& ost) {
  TOutputStreamSetup& setup = *ost.Setup;
  const int fileNumber = FJoin ? 0 : ost.FileIndex;
  const AVCodec* codec = setup.Encoder;
  // With no encoder chosen in the setup, the default encoder for the setup's codec id is used.
  if (!codec) codec = avcodec_find_encoder(setup.Codec->codec_id);
  if (!codec) {
    const std::string text =
        FormatText("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                   int(setup.Codec->codec_id), fileNumber, ost.Index, MediaTypeText(setup.Type));
    GlobalLogger().Log(this, llError, text);
    throw FFmpegException(text);
  }
  // The setup's context is only a model: a fresh context is cloned each time, so the model itself
  // is never opened.
  AVCodecContextPtr encoder = CloneEncoderSettings(setup.Codec.get(), codec);
  // stats_in points straight into ost.PassStats, so that buffer must stay unchanged for as long as
  // the encoder is open.
  if (!ost.PassStats.empty()) encoder->stats_in = ost.PassStats.data();
  AVDictionaryPtr options = CopyDictionary(setup.PrivateOptions.get());
  if (!ost.PassLogName.empty() && codec->priv_class) {
    // Encoders that keep their own statistics file (x264) are told its name.
    const AVClass* cls = codec->priv_class;
    if (av_opt_find(&cls, "stats", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      av_dict_set(DictionaryArg(options), "stats", ost.PassLogName.c_str(), 0);
  }
  int opened;
  {
    // Opening runs under the shared codec lock, the same one CloseCodec and decoder opening take.
    std::lock_guard lock(CodecLock());
    opened = avcodec_open2(encoder.get(), codec, DictionaryArg(options));
  }
  // avcodec_open2 removes the options it consumed, so whatever is left was not recognised; these
  // warnings are logged before the result is checked, so they also appear when opening fails.
  for (const AVDictionaryEntry* entry = nullptr;
       (entry = av_dict_get(options.get(), "", entry, AV_DICT_IGNORE_SUFFIX));)
    GlobalLogger().LogFmt(this, llWarning, "Option \"%s\" (%s) not used by encoder %s", entry->key,
                          entry->value, codec->name);
  if (opened < 0) {
    const std::string text = FormatText(
        "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
        "such as bit_rate, rate, width or height. Please check error log message to find out "
        "more detail information.",
        fileNumber, ost.Index, MediaTypeText(setup.Type));
    GlobalLogger().Log(this, llError, text);
    throw FFmpegException(text);
  }
  // The encoder is stored only once it is open; on any throw above, the local pointer frees the
  // half-made context.
  ost.OwnedEncoder = std::move(encoder);
}

void TCustomTranscoder::CloseCodec(AVCodecContext* context) {
  // Null and never-opened contexts are skipped, so this can be called on a run that failed partway
  // through opening.
  if (!context || !avcodec_is_open(context)) return;
  std::lock_guard lock(CodecLock());
  avcodec_close(context);
}

void TCustomTranscoder::CloseOpenCodecs() {
  if (!FRun) return;
  // After a failure the stage may still hold work; it ends before the encoders close.
  FRun->Stage.reset();
  // Encoders are closed first, then decoders, each only if its context was opened.
  for (auto& ost : FRun->OutputStreams) CloseCodec(ost.OwnedEncoder.get());
  for (auto& ist : FRun->InputStreams) CloseCodec(ist.Decoder.get());
}

void TCustomTranscoder::PrepareRun() {
  // A previous run's encode stage is ended before its run state is replaced, so none of its jobs
  // can touch the old tables once they are freed.
  if (FRun) FRun->Stage.reset();
  FRun = std::make_unique<TRunState>();
  FRun->Hook.SetOnlyWhileRead(FHookConversionOnAccess);
  // Per-run counters and the report start over; a hook that was disabled in an earlier run is
  // enabled again.
  FHookConversions = 0;
  FRunReport.clear();
  FHookDisabled = false;

  // The order matters: output streams are mapped onto the input table, filters and scalers are set
  // up from those sources, and only then are encoders opened from the settings. The bitstream
  // filters need the encoders' parameters, and the headers need those of the filters.
  MakeInputStreamTables();
  CheckOutputStreams();
  MapOutputStreams();
  PrepareOutputStreams();
  OpenCodecs();
  SetInputTimes();
  MakeBitstreamFilters();
  WriteHeaders();
  DescribeRun();
  // Encoding and muxing move to a thread of their own, except where the loop reads back
  // what they wrote after every picture: the per-picture statistics file and the file-size
  // limit would wait for the stage each time.
  if (FEncodeStage && FSettings.VStatsFileName.empty() && !FSettings.LimitFileSize)
    FRun->Stage = std::make_unique<TEncodeStage>([this](TStageJob& job) { RunStageJob(job); });
}

// The run's table of every input stream, in file order.
void TCustomTranscoder::MakeInputStreamTables() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  for (int f = 0; f < InputCount(); ++f) {
    AVFormatContext* ic = InputContext(f);
    TInputFileRun file;
    // FirstStream and StreamCount place a file inside the flat table: with files of 2 and 3
    // streams, file 1's streams are entries 2 to 4.
    file.FirstStream = int(run.InputStreams.size());
    file.StreamCount = int(ic->nb_streams);
    run.Files.push_back(file);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      TInputStreamRun ist;
      ist.FileIndex = f;
      ist.StreamIndex = int(i);
      ist.Stream = ic->streams[i];
      // With rate emulation each stream records when the run started, so that reading can later be
      // held back to real time.
      if (s.RateEmu) ist.StartRealTime = av_gettime_relative();
      run.InputStreams.push_back(std::move(ist));
    }
  }
}

// Every output has a stream; the stream maps, when given, name one input stream per output
// stream.
void TCustomTranscoder::CheckOutputStreams() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  int total = 0;
  // Packet counts from any earlier run are cleared.
  for (auto& output : FOutputs) output->PacketsWritten = 0;
  for (int f = 0; f < OutputCount(); ++f) {
    const int count = int(Output(f).Streams.size());
    // An output with no streams is dumped to the log before the run is refused.
    if (count == 0) {
      av_dump_format(OutputContext(f), f, Output(f).FileName.c_str(), 1);
      RaiseFFmpeg("Output file #%d does not contain any stream", f);
    }
    total += count;
  }
  // In join mode every entry is taken to have as many streams as output 0.
  if (FJoin) run.StreamsPerEntry = int(Output(0).Streams.size());
  // Maps are all-or-nothing: for example, two outputs of two streams each need exactly four maps.
  if (!s.StreamMaps.empty() && int(s.StreamMaps.size()) != total)
    RaiseFFmpeg("Number of stream maps must match number of output streams");
  for (const auto& map : s.StreamMaps) {
    // Both the source and the sync stream of each map must exist in the input table.
    if (run.InputStreamIndex(map.FileIndex, map.StreamIndex) < 0)
      RaiseFFmpeg("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex);
    if (run.InputStreamIndex(map.SyncFileIndex, map.SyncStreamIndex) < 0)
      RaiseFFmpeg("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex);
  }
}

// The run's table of output streams, each with its source and sync stream: the mapped ones,
// otherwise the input stream of its type with the most frames (in join mode, of its own
// entry's input).
void TCustomTranscoder::MapOutputStreams() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  int mapIndex = 0;
  for (int f = 0; f < OutputCount(); ++f) {
    const TOutputFile& file = Output(f);
    for (size_t i = 0; i < file.Streams.size(); ++i) {
      TOutputStreamRun ost;
      ost.FileIndex = f;
      ost.Index = int(i);
      ost.Setup = file.Streams[i].get();
      ost.Stream = ost.Setup->Stream;
      const AVMediaType type = ost.Setup->Type;
      if (!s.StreamMaps.empty()) {
        // Maps are consumed in order, across outputs and then within each output's streams, so map
        // n belongs to the nth output stream overall.
        const TStreamMap& map = s.StreamMaps[size_t(mapIndex++)];
        ost.SourceIndex = run.InputStreamIndex(map.FileIndex, map.StreamIndex);
        ost.SyncIndex = run.InputStreamIndex(map.SyncFileIndex, map.SyncStreamIndex);
        const AVMediaType inType =
            run.InputStreams[size_t(ost.SourceIndex)].Stream->codecpar->codec_type;
        // A map may only join streams of the same media type.
        if (inType != type)
          RaiseFFmpeg("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                      map.StreamIndex, MediaTypeText(inType), f, int(i), MediaTypeText(type));
      } else {
        int best = -1;
        int64_t bestFrames = -1;
        for (size_t j = 0; j < run.InputStreams.size(); ++j) {
          const TInputStreamRun& ist = run.InputStreams[j];
          AVStream* st = ist.Stream;
          // Streams of another type, streams the demuxer discards entirely, and streams already
          // taken as a source (cleared at the end of this loop) are passed over; a source is
          // therefore not reused while an unused stream of the same type remains.
          if (st->codecpar->codec_type != type || st->discard == AVDISCARD_ALL || !ist.Discard)
            continue;
          if (FJoin && ist.FileIndex != f) continue;
          // The container's frame count stands for the frames seen while analysing the
          // stream, which today's library keeps to itself; ties keep the first.
          if (st->nb_frames > bestFrames) {
            best = int(j);
            bestFrames = st->nb_frames;
          }
        }
        // Outside join mode, when every stream of the type has already been taken, the last stream
        // of the type that is not discarded is used again, even if an earlier output already uses
        // it.
        if (best < 0 && !FJoin) {
          for (size_t j = 0; j < run.InputStreams.size(); ++j) {
            AVStream* st = run.InputStreams[j].Stream;
            if (st->codecpar->codec_type == type && st->discard != AVDISCARD_ALL) best = int(j);
          }
        }
        // In join mode there is no fallback, so each entry's input must have its own unused stream
        // of every output type.
        if (best < 0)
          RaiseFFmpeg("Could not find input stream matching output stream #%d.%d (%s)", f, int(i),
                      MediaTypeText(type));
        // Automatically mapped streams are synchronised to themselves.
        ost.SourceIndex = ost.SyncIndex = best;
      }
      // Marks the source as used: the reader keeps it, and automatic mapping skips it from now on.
      run.InputStreams[size_t(ost.SourceIndex)].Discard = false;
      run.OutputStreams.push_back(std::move(ost));
    }
  }
}

// Stream copy or encoder settings of each output stream, from its source.
void TCustomTranscoder::PrepareOutputStreams() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  for (size_t k = 0; k < run.OutputStreams.size(); ++k) {
    TOutputStreamRun& ost = run.OutputStreams[k];
    TInputStreamRun& ist = run.InputStreams[size_t(ost.SourceIndex)];
    TOutputStreamSetup& setup = *ost.Setup;
    AVStream* st = ost.Stream;
    const AVCodecParameters* in = ist.Stream->codecpar;
    const AVFormatContext* oc = OutputContext(ost.FileIndex);
    // In join mode only file 0's streams receive stream-level settings; the other entries' stream
    // objects are not written.
    const bool firstEntry = !FJoin || ost.FileIndex == 0;
    // Join entries share the first entry's encoders by position: with two streams per entry,
    // overall stream k=5 (entry 2, second stream) uses owner 1.
    ost.EncoderOwner = FJoin ? int(k % size_t(run.StreamsPerEntry)) : int(k);

    if (firstEntry) {
      // Metadata is copied with DONT_OVERWRITE, so values already set on the output stream take
      // precedence over the input's.
      for (const AVDictionaryEntry* e = nullptr;
           (e = av_dict_get(ist.Stream->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        av_dict_set(&st->metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
      st->disposition = ist.Stream->disposition;
    }

    // Copied streams are never decoded, so every feature that needs decoded frames is refused for
    // them.
    if (setup.StreamCopy) {
      if (setup.Type == AVMEDIA_TYPE_VIDEO) {
        if (OnCustomHook)
          throw FFmpegException(
              "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (FFramesHooked)
          throw FFmpegException(
              "-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (PreviewFlags() != 0)
          throw FFmpegException(
              "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      }
      if (setup.Type == AVMEDIA_TYPE_AUDIO && s.AudioVolume != 256)
        throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      if (setup.Type != AVMEDIA_TYPE_VIDEO && setup.Type != AVMEDIA_TYPE_AUDIO &&
          setup.Type != AVMEDIA_TYPE_SUBTITLE)
        throw FFmpegException("invalid codec_type of output stream");
      // Limits the input's extradata size so that adding 8 to it cannot overflow an int.
      if (in->extradata_size > INT_MAX - 8)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
      if (firstEntry) {
        // The output stream's pixel shape is saved before the copy; if it has a nonzero numerator
        // it is restored at the end.
        const AVRational sar = st->sample_aspect_ratio;
        if (avcodec_parameters_copy(st->codecpar, in) < 0) throw FFmpegException("av_mallocz fail");
        // The input's tag is kept only where the output format maps it to the same codec.
        const unsigned tag = in->codec_tag;
        // The input's tag is cleared when the output format's table maps it to some other codec
        // and also has a tag of its own for this codec, so the muxer then picks its own tag.
        if (tag && oc->oformat->codec_tag &&
            av_codec_get_id(oc->oformat->codec_tag, tag) != in->codec_id &&
            av_codec_get_tag(oc->oformat->codec_tag, in->codec_id) != 0)
          st->codecpar->codec_tag = 0;
        if (setup.Type == AVMEDIA_TYPE_AUDIO) {
          // MP3 with a block alignment of 1, and AC3, get a block alignment of 0 instead.
          if ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) ||
              in->codec_id == AV_CODEC_ID_AC3)
            st->codecpar->block_align = 0;
        }
        if (setup.Type == AVMEDIA_TYPE_VIDEO && sar.num) st->sample_aspect_ratio = sar;
        // A copied stream keeps its input's time base, so packet timestamps carry over without
        // rescaling.
        st->time_base = ist.Stream->time_base;
      }
      continue;
    }

    // From here on the stream is transcoded: its source must be decoded and the output encoded.
    ist.DecodingNeeded = true;
    ost.EncodingNeeded = true;
    const AVCodecContext* model = setup.Codec.get();
    switch (setup.Type) {
      case AVMEDIA_TYPE_AUDIO:
        // Sound is resampled when the rates differ or when the audio sync method is above 1, even
        // at equal rates.
        ost.AudioResample = model->sample_rate != in->sample_rate || s.AudioSyncMethod > 1;
        break;
      case AVMEDIA_TYPE_VIDEO: {
        if (model->pix_fmt == AV_PIX_FMT_NONE)
          throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        ost.TopBand = setup.TopBand;
        ost.BottomBand = setup.BottomBand;
        ost.LeftBand = setup.LeftBand;
        ost.RightBand = setup.RightBand;
        ost.VideoCrop = ost.TopBand || ost.BottomBand || ost.LeftBand || ost.RightBand;
        // The crop comes before any scaling: a 720-wide input with 8 pixels cut from each side is
        // 704 wide, and it needs no resample if the encoder is 704 wide, the heights match and the
        // pixel format is the same.
        const int croppedWidth = in->width - ost.LeftBand - ost.RightBand;
        const int croppedHeight = in->height - ost.TopBand - ost.BottomBand;
        const AVPixelFormat inFormat = AVPixelFormat(in->format);
        ost.UsesFilters = FUseFilters;
        ost.VideoResample = croppedWidth != model->width || croppedHeight != model->height ||
                            inFormat != model->pix_fmt;
        // A scaler is made here only without filters; with filters, ConfigureFilters does the
        // resizing.
        if (ost.VideoResample && !ost.UsesFilters) {
          ost.Scaler = MakeResizeScaler(croppedWidth, croppedHeight, inFormat, model->width,
                                        model->height, model->pix_fmt, ScalerFlags());
          if (!ost.Scaler) throw FFmpegException("Cannot get resampling context");
        }
        // The original size is recorded only on the unfiltered path.
        if (!ost.UsesFilters) {
          ost.OriginalWidth = in->width;
          ost.OriginalHeight = in->height;
        }
        ost.ResampleWidth = croppedWidth;
        ost.ResampleHeight = croppedHeight;
        ost.ResamplePixFmt = inFormat;
        // A failure reports the filter error text when there is one, otherwise a generic message.
        if (ost.UsesFilters && ConfigureFilters(ist, ost) < 0) {
          const std::string detail = FFilterError;
          throw FFmpegException(detail.empty() ? "Error opening filters!"
                                               : "Error opening filters: " + detail);
        }
        break;
      }
      case AVMEDIA_TYPE_SUBTITLE:
        // Bitmap subtitle encoders draw on a canvas of the picture's size.
        if (setup.Codec->width == 0 || setup.Codec->height == 0) {
          // The canvas takes the subtitle stream's own size; if that is missing, it takes the size
          // of the first video stream in the same input file. If neither has one, it stays 0.
          int width = in->width, height = in->height;
          for (const auto& other : run.InputStreams) {
            if (width && height) break;
            const AVCodecParameters* par = other.Stream->codecpar;
            if (other.FileIndex == ist.FileIndex && par->codec_type == AVMEDIA_TYPE_VIDEO) {
              width = par->width;
              height = par->height;
            }
          }
          setup.Codec->width = width;
          setup.Codec->height = height;
        }
        break;
      default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    // Two-pass encoding needs the pass log opened before the encoder, which reads its statistics
    // through stats_in.
    if (model->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) OpenPassLog(int(k), ost);
  }
}

// Encoders (in join mode those of the first entry), then the decoders of the streams that
// need one.
void TCustomTranscoder::OpenCodecs() {
  TRunState& run = *FRun;
  try {
    for (auto& ost : run.OutputStreams) {
      // Encoders are opened only for transcoded streams, and in join mode only for the first
      // entry's streams, which the other entries share.
      if (!ost.EncodingNeeded || (FJoin && ost.FileIndex != 0)) continue;
      // What the encoder needs to know of the decoded subtitles.
      OpenEncoder(ost);
      AVCodecContext* enc = ost.OwnedEncoder.get();
      // The output stream's parameters are refreshed from the opened encoder, including its
      // extradata, before the bitstream filters and the header read them.
      if (avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
        throw FFmpegException("av_mallocz fail");
      // The filters may have changed the pixel shape since the stream was made; the muxer
      // refuses a stream whose two shapes differ.
      if (ost.Setup->Type == AVMEDIA_TYPE_VIDEO)
        ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
      // The stream's time base follows the encoder's; the muxer may change it again when the
      // header is written.
      ost.Stream->time_base = enc->time_base;
      if (ost.Setup->Type == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
      // The extradata sizes of all opened encoders are added up here.
      FExtraSize += enc->extradata_size;
      // The decoder of a container that cannot record the sound encoder's start padding
      // plays it as sound: the samples it stands for are left out, so that the sound after
      // it keeps its place.
      if (ost.Setup->Type == AVMEDIA_TYPE_AUDIO && enc->initial_padding > 0 &&
          LosesStartPadding(OutputContext(ost.FileIndex)->oformat))
        ost.NextFrameIndex = enc->initial_padding;
      MakeAudioFifo(ost, enc);
    }
    // The other join entries get their FIFOs sized from the shared encoder that run.Encoder
    // returns for them.
    for (auto& ost : run.OutputStreams) {
      if (!ost.EncodingNeeded || !FJoin || ost.FileIndex == 0) continue;
      MakeAudioFifo(ost, run.Encoder(ost));
    }
    for (auto& ist : run.InputStreams) {
      if (!ist.DecodingNeeded) continue;
      const TInputFile& input = Input(ist.FileIndex);
      // A decoder chosen per input stream takes precedence over the default one for the codec id.
      const AVCodec* codec = input.Decoders[size_t(ist.StreamIndex)];
      if (!codec) codec = avcodec_find_decoder(ist.Stream->codecpar->codec_id);
      if (!codec) {
        const std::string text =
            FormatText("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                       int(ist.Stream->codecpar->codec_id), ist.FileIndex, ist.StreamIndex,
                       MediaTypeText(ist.Stream->codecpar->codec_type));
        GlobalLogger().Log(this, llError, text);
        throw FFmpegException(text);
      }
      AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
      if (!decoder || avcodec_parameters_to_context(decoder.get(), ist.Stream->codecpar) < 0)
        throw FFmpegException("avcodec_alloc_context failed");
      // The packet time base lets the decoder interpret packet timestamps in the stream's own
      // units.
      decoder->pkt_timebase = ist.Stream->time_base;
      decoder->thread_count = 0;
      // A copy of the options is used, so the input's stored options stay as they were for a later
      // run.
      AVDictionaryPtr options = CopyDictionary(input.DecoderOptions[size_t(ist.StreamIndex)].get());
      int opened;
      {
        std::lock_guard lock(CodecLock());
        opened = avcodec_open2(decoder.get(), codec, DictionaryArg(options));
      }
      if (opened < 0) {
        const std::string text =
            FormatText("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex,
                       ist.StreamIndex, MediaTypeText(ist.Stream->codecpar->codec_type));
        GlobalLogger().Log(this, llError, text);
        throw FFmpegException(text);
      }
      ist.Decoder = std::move(decoder);
    }
  } catch (...) {
    DescribeOutputs();
    LogStreamMapping();
    throw;
  }
}

// Where each input stream's clock starts.
void TCustomTranscoder::SetInputTimes() {
  TRunState& run = *FRun;
  for (auto& ist : run.InputStreams) {
    const AVRational rate = ist.Stream->avg_frame_rate;
    const int delay = ist.Stream->codecpar->video_delay;
    // Video with reordering delay starts its clock that many frames early, in AV_TIME_BASE units:
    // a delay of 2 at 25/1 fps gives -2 × 1000000 × 1 / 25 = -80000. Without a known frame rate,
    // or with no delay, it starts at 0.
    ist.Pts = rate.num ? -int64_t(delay) * AV_TIME_BASE * rate.den / rate.num : 0;
    // The next timestamp is unknown until the first packet arrives; IsStart marks the stream as
    // not having read one yet.
    ist.NextPts = AV_NOPTS_VALUE;
    ist.IsStart = true;
  }
}

// Bitstream filters, before the header so that what they change reaches it.
void TCustomTranscoder::MakeBitstreamFilters() {
  TRunState& run = *FRun;
  for (auto& ost : run.OutputStreams) {
    // In join mode only the first entry's streams get filters, as with encoders.
    if (FJoin && ost.FileIndex != 0) continue;
    for (const auto& name : ost.Setup->BitstreamFilters) {
      const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
      AVBSFContext* raw = nullptr;
      if (!filter || av_bsf_alloc(filter, &raw) < 0)
        RaiseFFmpeg("Unknown bitstream filter %s", name.c_str());
      AVBSFContextPtr context(raw);
      // Filters form a chain: the first one reads the stream's parameters, and each later one
      // reads the previous filter's output.
      const AVCodecParameters* par =
          ost.Filters.empty() ? ost.Stream->codecpar : ost.Filters.back()->par_out;
      avcodec_parameters_copy(context->par_in, par);
      context->time_base_in = ost.Stream->time_base;
      // A filter that refuses its input parameters is reported in the same words as one whose name
      // is unknown.
      if (av_bsf_init(context.get()) < 0) RaiseFFmpeg("Unknown bitstream filter %s", name.c_str());
      ost.Filters.push_back(std::move(context));
    }
    // The stream takes the last filter's output parameters, so the header describes what the chain
    // actually produces.
    if (!ost.Filters.empty())
      avcodec_parameters_copy(ost.Stream->codecpar, ost.Filters.back()->par_out);
  }
}

// Metadata maps, chapters, then the headers.
void TCustomTranscoder::WriteHeaders() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  try {
    // Metadata maps.
    for (const auto& map : s.MetaDataMaps) {
      // Both indices are checked before any metadata is copied from the maps.
      if (map.OutFile < 0 || map.OutFile >= OutputCount())
        RaiseFFmpeg("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile, map.OutFile,
                    map.InFile);
      if (map.InFile < 0 || map.InFile >= InputCount())
        RaiseFFmpeg("Invalid input file index %d map_meta_data(%d,%d)", map.InFile, map.OutFile,
                    map.InFile);
      AVFormatContext* oc = OutputContext(map.OutFile);
      for (const AVDictionaryEntry* e = nullptr;
           (e = av_dict_get(InputContext(map.InFile)->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        av_dict_set(&oc->metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
    }

    // Chapters.
    for (int f = 0; f < InputCount(); ++f) {
      AVFormatContext* ic = InputContext(f);
      if (ic->nb_chapters == 0) continue;
      for (int o = 0; o < OutputCount(); ++o) {
        // In join mode only the joined output, file 0, takes chapters.
        if (FJoin && o > 0) break;
        AVFormatContext* oc = OutputContext(o);
        if (FJoin && f > 0) break;  // the joined file takes the first input's chapters
        for (unsigned c = 0; c < ic->nb_chapters; ++c) {
          const AVChapter* in = ic->chapters[c];
          // Chapters are moved by the start time less the input's timestamp offset: with a 1/1000
          // chapter time base, a start of 10 s and no offset, this is 10000.
          const int64_t offset =
              av_rescale_q(s.StartTime - Input(f).TimestampOffset, AV_TIME_BASE_Q, in->time_base);
          const int64_t limit = s.RecordingTime == INT64_MAX
                                    ? INT64_MAX
                                    : av_rescale_q(s.RecordingTime, AV_TIME_BASE_Q, in->time_base);
          // A chapter is dropped if it ends before the start, or if it begins after the recorded
          // span ends.
          if (in->end < offset || (limit != INT64_MAX && in->start > offset + limit)) continue;
          // The pointer array is grown first, and the new chapter is put in only after it has been
          // fully built, so a failed allocation leaves nb_chapters counting only complete entries.
          AVChapter** grown = static_cast<AVChapter**>(
              av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*)));
          if (!grown) throw FFmpegException("av_realloc fail");
          oc->chapters = grown;
          auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
          if (!out) throw FFmpegException("av_mallocz fail");
          out->id = in->id;
          out->time_base = in->time_base;
          // Continuing the example with a 3 s recording time (a limit of 3000), a chapter from
          // 5000 to 15000 becomes 0 to 3000: the start is clamped at 0 and the end is capped at
          // the limit.
          out->start = std::max<int64_t>(0, in->start - offset);
          out->end = in->end - offset;
          if (limit != INT64_MAX) out->end = std::min(out->end, limit);
          av_dict_copy(&out->metadata, in->metadata, 0);
          oc->chapters[oc->nb_chapters++] = out;
        }
      }
    }

    // Headers.
    for (int o = 0; o < OutputCount(); ++o) {
      if (FJoin && o > 0) break;
      TOutputFile& file = *FOutputs[size_t(o)];
      AVDictionaryPtr options = CopyDictionary(file.FormatOptions.get());
      // A copy of the options is used; the entries left afterwards are the ones the muxer ignored,
      // and they are logged before the result is checked.
      const int written = avformat_write_header(file.Context.get(), DictionaryArg(options));
      for (const AVDictionaryEntry* e = nullptr;
           (e = av_dict_get(options.get(), "", e, AV_DICT_IGNORE_SUFFIX));)
        GlobalLogger().LogFmt(this, llWarning, "Option \"%s\" (%s) not used by muxer %s", e->key,
                              e->value, file.Context->oformat->name);
      if (written < 0) {
        av_dump_format(file.Context.get(), o, file.FileName.c_str(), 1);
        const std::string text = FormatText(
            "Could not write header for output file #%d (incorrect codec parameters ?)", o);
        GlobalLogger().Log(this, llError, text);
        throw FFmpegException(text);
      }
    }
    // This is set only after every header has been written, so a failure partway through leaves it
    // false.
    run.HeadersWritten = true;
  } catch (...) {
    DescribeOutputs();
    LogStreamMapping();
    throw;
  }
}

// The stream mapping in the log, and the report's view of the streams (first entry order,
// or all streams without join).
void TCustomTranscoder::DescribeRun() {
  auto& s = FSettings;
  TRunState& run = *FRun;
  // The outputs are dumped only when the log is not silenced; LogStreamMapping makes the same
  // check itself.
  if (s.Verbose >= 0) DescribeOutputs();
  LogStreamMapping();

  // The report's view of the streams (first entry order, or all streams without join).
  for (const auto& ost : run.OutputStreams) {
    // The report holds one entry per stream of the first entry, in output order, for the caller to
    // fill in as the run goes on.
    if (FJoin && ost.FileIndex != 0) continue;
    TOutputStreamReport report;
    report.Type = ost.Setup->Type;
    report.StreamCopy = ost.Setup->StreamCopy;
    FRunReport.push_back(report);
  }
}
