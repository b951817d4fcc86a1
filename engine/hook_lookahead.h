// THookLookahead keeps the custom hook's RGB conversion one picture ahead: while the
// transcoder hands one picture through the hook, the scaler and the encoder (and decodes and
// encodes the sound between pictures), the next decoded picture is converted on a background
// thread. Two converters take turns: the current one holds the picture being handed on, the
// spare one receives the next. A picture waits here, referenced, until it is handed on.
//
// Only while the handler looks at the pictures: a conversion nobody reads costs a core that
// the encoder could use. The owner tells after each picture whether the handler touched its
// pixels (Handed); the next picture is converted ahead only if the last one handed on was
// read, otherwise it goes on unconverted and is converted on the spot if the handler reads
// it after all (FrameConverter::ToRGBOnAccess), which resumes the look-ahead.
//
// Threads: one owner (the conversion loop). The background thread only touches the spare
// converter and the waiting picture.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

#include "media/background_task.h"
#include "media/ffmpeg_ptr.h"
#include "media/frame_converter.h"

class THookLookahead {
 public:
  // A picture converted ahead, with what its input stream's clock read when it was decoded.
  struct TPicture {
    AVFramePtr Frame = MakeFrame();
    int Stream = -1;
    int64_t Pts = 0, NextPts = 0;
    bool Ahead = false;      // converted ahead (else to be converted when the handler reads it)
    bool Converted = false;  // Ahead and ToRGB succeeded (else the hook reports it)
  };

  THookLookahead() = default;
  ~THookLookahead();  // waits for a conversion underway
  THookLookahead(const THookLookahead&) = delete;
  THookLookahead& operator=(const THookLookahead&) = delete;

  // The converter of the picture handed on now, also the one pictures converted on the
  // spot use.
  FrameConverter& Current() { return FSlots[FCurrent].Converter; }

  // Whether a picture waits to be handed on.
  bool Waiting() const { return FWaiting; }

  // Takes the waiting picture: waits for its conversion and makes its converter Current().
  // The picture stays valid until the next Begin; Release frees it sooner.
  TPicture& Take();
  void Release(TPicture& picture) { av_frame_unref(picture.Frame.get()); }

  // References `frame` and, while the handler reads the pictures, starts converting it into
  // the spare converter. False when the frame cannot be referenced (nothing waits then).
  // Nothing may be waiting.
  bool Begin(const AVFrame* frame, int stream, int64_t pts, int64_t nextPts);

  // Whether the handler touched the pixels of the picture just handed on: decides whether
  // the next Begin converts ahead. Until the first call, pictures are not converted ahead.
  void Handed(bool read) { FReading = read; }

  // Off: every picture is converted ahead, read or not.
  void SetOnlyWhileRead(bool on) { FOnlyWhileRead = on; }

  // Pictures both converters turned to RGB so far; waits for a conversion underway.
  uint64_t Conversions();

 private:
  struct TSlot {
    FrameConverter Converter;
    TPicture Picture;
  };
  TSlot FSlots[2];
  int FCurrent = 0;
  bool FWaiting = false;
  bool FReading = false;
  bool FOnlyWhileRead = true;
  TBackgroundTask FTask;  // last: ends (waiting for its job) before the slots go
};
