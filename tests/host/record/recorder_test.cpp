/*
 * Recordings are made, closed and read back with other code, libsndfile for WAV and FFmpeg for MP4
 * and MKV, so the recorders are judged by what stands in their files. Sound and pictures come
 * either from an offline machine, through record(), or straight from the test through on_retrace()
 * and on_audio(). A recording has to be finished before it is read, as finish() reports whether
 * the file was kept. Expected lengths are counted from the simulated time and the sound or picture
 * rate, never from the wall clock. The last test narrows the CPUs its thread may use and puts them
 * back after each recording.
 */
#include "host/record/recorder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/recording.h"
#include "platform/audio_rates.h"
#include "platform/machine.h"
#include "platform/stop_signals.h"
#include "platform/test_audio_source.h"
#include "support/fixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so tests do not share a directory. The cases
// within one test do share it.
class RecorderTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }

  fixtures::ScratchDir dir_;
};

// A stretch is given by its end, counted from the start of the run, and not by its length: {A,
// 1000}, {B, 3000} plays A for one second and B for two. The list must not be empty and its times
// must rise.
struct RateStretch {
  std::uint32_t rate_hz;
  std::int64_t until_ms;
};

// Runs an offline machine for the stretches' total time with a sine source at their rates
// and a picture of four coloured quarters, recording into path.
void record(const std::string& path, const std::vector<RateStretch>& stretches, double tone_hz = 1000.0,
            const VideoSize& size = {}) {
  std::string error;
  // The recorder is declared before the machine, so it outlives the machine that holds a bare
  // pointer to it. The ASSERT leaves this helper but not the test that called it; the test then
  // fails on what it reads back.
  auto rec = open_recorder(path, &error, size);
  ASSERT_NE(rec, nullptr) << error;
  Machine m(RunMode::Offline);
  MachineScope scope(m);
  testing::SineSource source(m, stretches.front().rate_hz, tone_hz);
  // Stretch i begins where stretch i - 1 ends, so the switch is set for the earlier stretch's end
  // time. The first rate was given to the source when it was built.
  for (std::size_t i = 1; i < stretches.size(); ++i)
    source.switch_rate(ms_to_nanos(stretches[i - 1].until_ms), stretches[i].rate_hz);
  m.set_audio_source(&source);
  // One recorder object takes both streams, and it is given the pictures for a WAV path too.
  m.add_audio_sink(rec.get());
  m.add_video_sink(rec.get());
  m.vga().set_mode(kModeGraphics320x200);  // default colours: 4 red, 2 green, 1 blue, 15 white
  auto& frame = m.vga().frame();
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      // Bit 0 says right half and bit 1 says lower half. The point x = 240, y = 50 gives 1 and so
      // colour 2, green; x = 80, y = 150 gives 2 and so colour 1, blue.
      const int quarter = (y >= kFrameHeight / 2 ? 2 : 0) + (x >= kFrameWidth / 2 ? 1 : 0);
      frame[static_cast<std::size_t>(y * kFrameWidth + x)] =
          std::array<std::uint8_t, 4>{4, 2, 1, 15}[static_cast<std::size_t>(quarter)];
    }
  }
  // The picture is complete before the wait, so the last one in the file is the full four quarters
  // that the video test looks for.
  m.wait_until(ms_to_nanos(stretches.back().until_ms));
  ASSERT_TRUE(rec->finish(&error)) << error;
}

// The samples are interleaved, so in a stereo file the left channel of frame i is at 2 * i.
struct WavContent {
  // libsndfile wants the format field at zero when a file is opened for reading, hence the braces.
  SF_INFO info{};
  std::vector<std::int16_t> samples;
};

WavContent read_wav(const std::string& path) {
  WavContent w;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
  // A file that cannot be opened gives zeroed facts and no samples, which fails the checks on rate
  // and channels.
  if (f == nullptr) return w;
  w.samples.resize(static_cast<std::size_t>(w.info.frames * w.info.channels));
  // This call counts in frames, while the buffer was sized in single samples, frames times
  // channels.
  sf_readf_short(f, w.samples.data(), w.info.frames);
  sf_close(f);
  return w;
}

// Sign changes of the left channel over frames [from, to).
int zero_crossings(const WavContent& w, std::int64_t from, std::int64_t to) {
  int n = 0;
  // Each frame is compared with the one before it, so a window of n frames makes n - 1
  // comparisons. Zero counts as positive: 5, 0, -5 is one crossing, not two.
  for (std::int64_t i = from + 1; i < to; ++i) {
    const bool a = w.samples[static_cast<std::size_t>(2 * (i - 1))] >= 0;
    const bool b = w.samples[static_cast<std::size_t>(2 * i)] >= 0;
    n += a != b ? 1 : 0;
  }
  return n;
}

TEST_F(RecorderTest, WavHoldsExactlyTheSimulatedTimeAtTheShowRate) {
  struct Case {
    const char* name;
    std::vector<RateStretch> stretches;
  };
  const std::vector<Case> cases = {
      {"show rate only", {{kShowCardRateHz, 2000}}},
      {"power-on rate, then the show rate", {{gf1_output_rate_hz(14), 1000}, {kShowCardRateHz, 3000}}},
      {"show rate, fewer voices, back",
       {{kShowCardRateHz, 700}, {gf1_output_rate_hz(32), 1900}, {kShowCardRateHz, 2500}}},
      {"a rate with no whole ratio to the file's", {{gf1_output_rate_hz(17), 1500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("out.wav");
    record(p, c.stretches);
    const WavContent w = read_wav(p);
    EXPECT_EQ(w.info.samplerate, static_cast<int>(kShowCardRateHz));
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Each stretch yields floor(frames_in * out / in); the test's source gives whole seconds' worth.
    std::int64_t expected = 0;
    // Both loops below need the start of the stretch, since until_ms is absolute. Ends at 700,
    // 1900 and 2500 give lengths of 700, 1200 and 600 ms.
    std::int64_t start_ms = 0;
    for (const auto& s : c.stretches) {
      // Events are counted from k = 0 and strictly before the end, so one second at r Hz is k = 0
      // to r - 1, exactly r frames. Each stretch is then rounded down by itself, and the sum of
      // those is not always the rounded total.
      const std::int64_t in = events_before(ms_to_nanos(s.until_ms - start_ms), Period{kNanosPerSecond, s.rate_hz});
      expected += in * kShowCardRateHz / s.rate_hz;
      start_ms = s.until_ms;
    }
    EXPECT_EQ(w.info.frames, expected);
    // The tone keeps its pitch through every stretch: 2 crossings per cycle of 1 kHz.
    const auto frame_at = [](std::int64_t ms) { return ms * kShowCardRateHz / 1000; };
    start_ms = 0;
    for (const auto& s : c.stretches) {
      // At 1 kHz a millisecond is one cycle. The window leaves out 50 ms at either end, away from
      // the rate changes: a stretch from 1000 to 3000 ms has 1900 cycles and so about 3800
      // crossings.
      const int cycles = static_cast<int>(s.until_ms - start_ms - 100);
      EXPECT_NEAR(zero_crossings(w, frame_at(start_ms + 50), frame_at(s.until_ms - 50)), 2 * cycles, 3)
          << s.rate_hz << " Hz";
      start_ms = s.until_ms;
    }
  }
}

TEST_F(RecorderTest, BadPathsAreClearErrors) {
  // The first three fail on a missing directory, one for each kind of file; the last two have an
  // extension that is no recording format, or none at all.
  for (const char* name : {"no/such/dir/out.wav", "no/such/dir/out.mp4", "no/such/dir/out.mkv", "out.ogg", "out"}) {
    SCOPED_TRACE(name);
    std::string error;
    const std::string p = path(name);
    EXPECT_EQ(open_recorder(p, &error), nullptr);
    // The message has to carry the full path, so that a user can tell which file was meant.
    EXPECT_NE(error.find(p), std::string::npos) << error;
  }
}

// A signal caught while a recording is made (under the tools' guard) keeps no file of any
// kind: the video recorder, in a module of its own, sees the signal the program caught.
TEST_F(RecorderTest, ASignalCaughtWhileRecordingKeepsNoFile) {
  const Frame frame{};
  const Palette palette{};
  const std::vector<std::int16_t> sound(2 * 441, 0);
  for (const char* name : {"cut.wav", "cut.mp4", "cut.mkv"}) {
    SCOPED_TRACE(name);
    const std::string p = path(name);
    std::string error;
    auto rec = open_recorder(p, &error);
    ASSERT_NE(rec, nullptr) << error;
    {
      // The guard must stand before the signal is raised, as the default action of SIGINT would
      // end the test program.
      const StopOnSignals guard;
      for (int i = 0; i < 10; ++i) {
        rec->on_retrace(ms_to_nanos(14 * i), frame, palette);
        rec->on_audio(sound, kShowCardRateHz);
      }
      // raise() returns after the handler has run, so the caught signal can be read on the next
      // line without waiting.
      ASSERT_EQ(std::raise(SIGINT), 0);
      ASSERT_EQ(caught_signal(), SIGINT);
      EXPECT_FALSE(rec->finish(&error));
    }
    // The recorder is destroyed before the directory is looked at, so anything it cleans up in its
    // destructor is counted as done.
    rec.reset();
    EXPECT_FALSE(fs::exists(p));
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "a temporary file is left";
  }
}

// Closing in the destructor covers the early returns of the readers. FFmpeg leaves the pointer
// null when opening fails, and closing a null context does nothing.
struct AvInput {
  AVFormatContext* ctx = nullptr;
  ~AvInput() { avformat_close_input(&ctx); }
};

struct StreamFacts {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  int pixels = AV_PIX_FMT_NONE;
  double frame_rate = 0;
  AVRational sar{0, 1};
  std::int64_t packets = 0;
  // The seeds lie beyond any real recording, so the first packet replaces them. A track without
  // packets keeps a start of 1e9 and fails the check against zero.
  double start = 1e9;  // earliest presentation time, in seconds
  double end = 0;      // latest presentation time plus duration
  int sample_rate = 0;
  int channels = 0;
};

struct VideoFacts {
  StreamFacts video;
  StreamFacts audio;
  std::vector<std::uint8_t> last_rgb;  // the last picture, decoded, 320x200 RGB
};

// On failure the facts come back with their defaults, and a file that lacks either a video or an
// audio stream counts as a failure. The caller sees that as a missing codec, no packets and an
// empty picture.
VideoFacts read_video(const std::string& path) {
  VideoFacts facts;
  AvInput in;
  if (avformat_open_input(&in.ctx, path.c_str(), nullptr, nullptr) < 0) return facts;
  if (avformat_find_stream_info(in.ctx, nullptr) < 0) return facts;
  const int vi = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0 || ai < 0) return facts;
  AVStream* vs = in.ctx->streams[vi];
  AVStream* as = in.ctx->streams[ai];
  facts.video.codec = vs->codecpar->codec_id;
  facts.video.width = vs->codecpar->width;
  facts.video.height = vs->codecpar->height;
  facts.video.pixels = vs->codecpar->format;
  facts.video.frame_rate = av_q2d(vs->avg_frame_rate);
  facts.video.sar = av_guess_sample_aspect_ratio(in.ctx, vs, nullptr);
  facts.audio.codec = as->codecpar->codec_id;
  facts.audio.sample_rate = as->codecpar->sample_rate;
  facts.audio.channels = as->codecpar->ch_layout.nb_channels;

  const AVCodec* dec = avcodec_find_decoder(vs->codecpar->codec_id);
  AVCodecContext* dctx = avcodec_alloc_context3(dec);
  avcodec_parameters_to_context(dctx, vs->codecpar);
  avcodec_open2(dctx, dec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet may yield no picture or several, so the decoder is emptied each time. Each picture
  // overwrites last_rgb, which leaves the final one at the end.
  auto take_frames = [&] {
    while (avcodec_receive_frame(dctx, frame) == 0) {
      facts.last_rgb.assign(kFrameBytes * 3, 0);
      // Point sampling picks single pixels and does not blend neighbours, so scaling 1280x960 down
      // to 320x200 adds no mixed colours of its own.
      SwsContext* sws =
          sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), kFrameWidth,
                         kFrameHeight, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      std::uint8_t* dst[1] = {facts.last_rgb.data()};
      const int stride[1] = {kFrameWidth * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      sws_freeContext(sws);
    }
  };
  while (av_read_frame(in.ctx, pkt) >= 0) {
    if (pkt->stream_index == vi) {
      ++facts.video.packets;
      // Packets are stored in decoding order, in which presentation times need not rise, so the
      // earliest and latest are searched for. Times are in units of the stream's time base and
      // become seconds here.
      facts.video.start = std::min(facts.video.start, static_cast<double>(pkt->pts) * av_q2d(vs->time_base));
      facts.video.end =
          std::max(facts.video.end, static_cast<double>(pkt->pts + pkt->duration) * av_q2d(vs->time_base));
      avcodec_send_packet(dctx, pkt);
      take_frames();
    } else if (pkt->stream_index == ai) {
      ++facts.audio.packets;
      facts.audio.start = std::min(facts.audio.start, static_cast<double>(pkt->pts) * av_q2d(as->time_base));
      facts.audio.end =
          std::max(facts.audio.end, static_cast<double>(pkt->pts + pkt->duration) * av_q2d(as->time_base));
    }
    av_packet_unref(pkt);
  }
  // A null packet tells the decoder that the stream has ended, and it hands out the pictures it
  // still holds. Without it last_rgb could be an earlier picture.
  avcodec_send_packet(dctx, nullptr);
  take_frames();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dctx);
  return facts;
}

TEST_F(RecorderTest, VideoHasOnePictureARetraceAt4To3WithSoundInStep) {
  struct Case {
    const char* file;
    VideoSize size;
    AVCodecID video;
    AVCodecID audio;
    int width, height;
    // For 320x200 at 5:6 the shape is 320 * 5 to 200 * 6, or 1600 to 1200, which is 4:3. 1280x960
    // is 4:3 already and needs square pixels.
    AVRational sar;  // the pixel shape that makes the picture 4:3
    int pixels;      // AV_PIX_FMT_NONE: any RGB
    int tolerance;   // per colour component in the decoded picture
    std::uint32_t sound_rate_hz;
  };
  const Case cases[] = {
      // To share: 1280x960 of square pixels, the 4:2:0 every player takes.
      {"out.mp4", {}, AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 1280, 960, {1, 1}, AV_PIX_FMT_YUV420P, 24, kVideoAudioRateHz},
      {"native.mp4",
       {320, 200, true},
       AV_CODEC_ID_H264,
       AV_CODEC_ID_AAC,
       320,
       200,
       {5, 6},
       AV_PIX_FMT_YUV420P,
       24,
       kVideoAudioRateHz},
      {"wide.mp4",
       {640, 400, false},
       AV_CODEC_ID_H264,
       AV_CODEC_ID_AAC,
       640,
       400,
       {5, 6},
       AV_PIX_FMT_YUV420P,
       24,
       kVideoAudioRateHz},
      // To keep: the frames themselves and the card's sound at its own rate, losslessly.
      {"out.mkv", {}, AV_CODEC_ID_FFV1, AV_CODEC_ID_FLAC, 320, 200, {5, 6}, AV_PIX_FMT_NONE, 0, kShowCardRateHz},
  };
  const std::int64_t run_ms = 2500;
  // Retraces at k * period for every k with k * period <= the end of the run.
  const std::int64_t retraces = events_before(ms_to_nanos(run_ms) + 1, kVgaFramePeriod);
  const double fps = static_cast<double>(kVgaDotClockHz) / static_cast<double>(kVgaDotsPerLine * kVgaLinesPerFrame);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string p = path(c.file);
    record(p, {{gf1_output_rate_hz(14), 400}, {kShowCardRateHz, run_ms}}, 1000.0, c.size);
    const VideoFacts f = read_video(p);
    EXPECT_EQ(f.video.codec, c.video);
    EXPECT_EQ(f.video.width, c.width);
    EXPECT_EQ(f.video.height, c.height);
    if (c.pixels != AV_PIX_FMT_NONE) {
      EXPECT_EQ(f.video.pixels, c.pixels) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(f.video.pixels));
    } else {
      EXPECT_TRUE(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.video.pixels))->flags & AV_PIX_FMT_FLAG_RGB);
    }
    EXPECT_NEAR(f.video.frame_rate, fps, 0.001);
    // The ratios are compared by value, so 10:12 would pass for 5:6.
    EXPECT_EQ(av_cmp_q(f.video.sar, c.sar), 0) << f.video.sar.num << ":" << f.video.sar.den;
    EXPECT_EQ(f.video.packets, retraces);
    EXPECT_EQ(f.audio.codec, c.audio);
    EXPECT_EQ(f.audio.sample_rate, static_cast<int>(c.sound_rate_hz));
    EXPECT_EQ(f.audio.channels, 2);
    // Both tracks start at the show's start (AAC's priming frame aside) and end together,
    // the sound held to the last picture's end.
    EXPECT_NEAR(f.video.start, 0.0, 0.002);
    // The last picture is shown for its full time, so the track outlasts the run: 176 pictures end
    // at about 2.511 s, not 2.5 s.
    EXPECT_NEAR(f.video.end, static_cast<double>(retraces) / fps, 0.002);
    EXPECT_LE(f.audio.start, 0.0);
    // The sound may start early by one AAC frame of 1024 samples, with a millisecond for rounding.
    // The FLAC track is held to the same bounds.
    EXPECT_GE(f.audio.start, -1024.0 / kVideoAudioRateHz - 0.001);
    EXPECT_NEAR(f.audio.end, f.video.end, 0.002);

    // This has to stop the test, since the probes below index into the picture.
    ASSERT_EQ(f.last_rgb.size(), kFrameBytes * 3);
    // The probes sit at the centres of the quarters, away from the edges where lossy coding mixes
    // colours.
    struct Probe {
      int x, y;
      std::uint8_t r, g, b;
    };
    // The default colours 4, 2, 1, 15 through the 6-to-8-bit expansion.
    for (const Probe& q : {Probe{80, 50, 170, 0, 0}, Probe{240, 50, 0, 170, 0}, Probe{80, 150, 0, 0, 170},
                           Probe{240, 150, 255, 255, 255}}) {
      // Three bytes a pixel, row by row: x = 80, y = 50 is pixel 16080 and begins at byte 48240.
      const std::size_t at = 3 * static_cast<std::size_t>(q.y * kFrameWidth + q.x);
      EXPECT_NEAR(f.last_rgb[at], q.r, c.tolerance) << q.x << "," << q.y;
      EXPECT_NEAR(f.last_rgb[at + 1], q.g, c.tolerance) << q.x << "," << q.y;
      EXPECT_NEAR(f.last_rgb[at + 2], q.b, c.tolerance) << q.x << "," << q.y;
    }
    if (c.tolerance == 0) {
      // Lossless: every pixel of the picture comes back as it was shown.
      std::size_t wrong = 0;
      // Wrong pixels are counted and checked once, so a broken picture gives one message and not
      // up to 64000.
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          const int quarter = (y >= kFrameHeight / 2 ? 2 : 0) + (x >= kFrameWidth / 2 ? 1 : 0);
          const std::array<std::array<std::uint8_t, 3>, 4> rgb{
              {{170, 0, 0}, {0, 170, 0}, {0, 0, 170}, {255, 255, 255}}};
          const std::size_t at = 3 * static_cast<std::size_t>(y * kFrameWidth + x);
          const auto& want = rgb[static_cast<std::size_t>(quarter)];
          wrong += f.last_rgb[at] != want[0] || f.last_rgb[at + 1] != want[1] || f.last_rgb[at + 2] != want[2];
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST_F(RecorderTest, VideoWithoutACardHasASilentTrackAsLongAsThePicture) {
  const std::string p = path("quiet.mkv");
  std::string error;
  auto rec = open_recorder(p, &error);
  ASSERT_NE(rec, nullptr) << error;
  {
    // No audio source is set on this machine. It is gone before finish() is called, so the
    // recorder has to complete the sound track without it.
    Machine m(RunMode::Offline);
    MachineScope scope(m);
    m.add_video_sink(rec.get());
    m.add_audio_sink(rec.get());
    m.wait_until(ms_to_nanos(1000));
  }
  ASSERT_TRUE(rec->finish(&error)) << error;
  const VideoFacts f = read_video(p);
  // One second holds k = 0 to 70, so 71 pictures. A file without a sound track would fail here as
  // well, because read_video() gives up before counting.
  EXPECT_EQ(f.video.packets, events_before(ms_to_nanos(1000) + 1, kVgaFramePeriod));
  EXPECT_NEAR(f.audio.end, f.video.end, 0.002);
}

// The sound track of a video file decoded to 16-bit interleaved stereo (FLAC gives it as it is).
std::vector<std::int16_t> decode_sound(const std::string& path, int* rate_hz) {
  // Any failure to open the file or find its sound returns this empty, and the caller's rate is
  // then left as it was.
  std::vector<std::int16_t> out;
  AvInput in;
  if (avformat_open_input(&in.ctx, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(in.ctx, nullptr) < 0) return out;
  const int ai = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (ai < 0) return out;
  *rate_hz = in.ctx->streams[ai]->codecpar->sample_rate;
  const AVCodec* dec = avcodec_find_decoder(in.ctx->streams[ai]->codecpar->codec_id);
  AVCodecContext* dctx = avcodec_alloc_context3(dec);
  avcodec_parameters_to_context(dctx, in.ctx->streams[ai]->codecpar);
  avcodec_open2(dctx, dec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto take = [&] {
    while (avcodec_receive_frame(dctx, frame) == 0) {
      // Only interleaved 16-bit frames are taken. A decoder that gives another format, as FFmpeg's
      // AAC decoder does with its planar floats, would add nothing.
      if (frame->format != AV_SAMPLE_FMT_S16) continue;
      const auto* d = reinterpret_cast<const std::int16_t*>(frame->data[0]);
      // nb_samples counts per channel, so a stereo frame holds twice as many values, all of them
      // in the first plane.
      out.insert(out.end(), d, d + 2 * frame->nb_samples);
    }
  };
  while (av_read_frame(in.ctx, pkt) >= 0) {
    if (pkt->stream_index == ai) {
      avcodec_send_packet(dctx, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(dctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dctx);
  return out;
}

TEST_F(RecorderTest, MkvSoundIsTheWavRecordingSampleForSample) {
  // A power-on stretch at another rate first: both files bring it to the card's rate alike.
  const std::vector<RateStretch> run = {{gf1_output_rate_hz(14), 400}, {kShowCardRateHz, 1800}};
  record(path("a.wav"), run);
  record(path("a.mkv"), run);
  const WavContent wav = read_wav(path("a.wav"));
  int rate = 0;
  const std::vector<std::int16_t> mkv = decode_sound(path("a.mkv"), &rate);
  EXPECT_EQ(rate, static_cast<int>(kShowCardRateHz));
  ASSERT_GT(wav.samples.size(), 0u);
  // The WAV ends with the run; the track goes on in silence to the last picture's end,
  // less than a picture later.
  ASSERT_GE(mkv.size(), wav.samples.size());
  // A picture lasts 1/70.086 s, a little less than 1/70 s, and the factor 2 turns frames into
  // stereo samples.
  EXPECT_LT(mkv.size(), wav.samples.size() + 2 * kShowCardRateHz / 70);
  std::size_t differ = 0;
  // Beyond the WAV's end the track is compared with zero, so the added tail must be true silence.
  for (std::size_t i = 0; i < mkv.size(); ++i)
    differ += mkv[i] != (i < wav.samples.size() ? wav.samples[i] : 0) ? 1 : 0;
  EXPECT_EQ(differ, 0u);
}

// Pictures that move: a bar sweeping across a ramp of colours, so the encoder has work.
void record_moving(const std::string& path, int pictures) {
  std::string error;
  auto rec = open_recorder(path, &error);
  ASSERT_NE(rec, nullptr) << error;
  Frame frame{};
  Palette palette{};
  // The components stay within 0 to 63, the six bits of a VGA colour.
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 3) % 64),
                  static_cast<std::uint8_t>((i * 7) % 64)};
  std::vector<std::int16_t> sound(2 * 441);
  for (int k = 0; k < pictures; ++k) {
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        // The bar is 23 pixels wide and moves 7 to the right with each picture, wrapping at the
        // edge: its centre is at 315 for k = 45 and at 2 for k = 46. The ramp stays below 200, so
        // colour 255 belongs to the bar alone.
        const bool bar = std::abs(x - (k * 7) % kFrameWidth) < 12;
        frame[static_cast<std::size_t>(y * kFrameWidth + x)] = static_cast<std::uint8_t>(bar ? 255 : (x + y + k) % 200);
      }
    }
    rec->on_retrace(event_time(k, kVgaFramePeriod), frame, palette);
    // Sound and pictures depend on nothing but the indices, so two recordings of equal length are
    // fed the same input.
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>((i * 97 + k * 13) % 4000);
    rec->on_audio(sound, kShowCardRateHz);
  }
  ASSERT_TRUE(rec->finish(&error)) << error;
}

TEST_F(RecorderTest, VideoBytesDoNotFollowTheCpusTheRecorderMayUse) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 4) GTEST_SKIP() << "fewer than 4 CPUs to compare with one";
  std::vector<int> cpus;
  // The CPUs are taken from those this thread may use, and their numbers can have gaps: with 2, 3,
  // 8 and 9 allowed, those four are chosen.
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 4; ++c) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  // The mask is set before the recorder is opened, because on Linux new threads inherit the mask
  // of the thread that starts them. A failed ASSERT in record_moving() returns here, so the old
  // mask is restored even then.
  const auto record_on = [&](std::size_t count, const std::string& name) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
    EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    record_moving(path(name), 90);
    sched_setaffinity(0, sizeof all, &all);
    return fixtures::read_file(path(name));
  };
  for (const char* ext : {".mp4", ".mkv"}) {
    SCOPED_TRACE(ext);
    const fixtures::Bytes one = record_on(1, std::string("one") + ext);
    const fixtures::Bytes four = record_on(4, std::string("four") + ext);
    // Two empty files would compare as equal, so the recording must first prove to hold something.
    ASSERT_GT(one.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a failure short: it prints the two sizes and not the
    // bytes of both files.
    EXPECT_TRUE(one == four) << one.size() << " and " << four.size() << " bytes";
  }
}
}  // namespace
}  // namespace platform
