/*
 * Encodes the show's pictures and sound with FFmpeg and muxes them into one file. Each retrace is
 * turned into RGB, enlarged by whole pixels, scaled into the encoder's format and sent; sound is
 * brought to one rate, held in pcm_ and sent in frames of the encoder's size. Both paths end in
 * encode(), which writes the packets to the shared muxer. open() must succeed before pictures or
 * sound are taken, and finish() drains both encoders before the file is put in place. The first
 * error is kept in error_ and stops further encoding.
 */
#include "host/video/video_recorder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/live/screen_fit.h"
#include "host/record/rate_converter.h"
#include "platform/audio_rates.h"
#include "platform/output_file.h"

namespace platform {
namespace {

// One picture per retrace: the frame rate is the VGA's, 25.175 MHz / (800 x 449).
const AVRational kRetraceRate =
    av_make_q(static_cast<int>(kVgaDotClockHz), static_cast<int>(kVgaDotsPerLine* kVgaLinesPerFrame));
// The pixel shape that shows a width x height picture at 4:3: 5:6 for the frames' own
// 320x200, square for 1280x960.
AVRational display_pixel_aspect(int width, int height) {
  // The ratio is height x 4 to width x 3, so 320x200 gives 800:960, reduced to 5:6, and 1920x1080
  // gives 4320:5760, reduced to 3:4. The products are made in 64 bits, and neither term of the
  // result exceeds 65,536.
  AVRational sar{};
  av_reduce(&sar.num, &sar.den, static_cast<std::int64_t>(height) * kDisplayAspectW,
            static_cast<std::int64_t>(width) * kDisplayAspectH, 1 << 16);
  return sar;
}
constexpr std::int64_t kAacBitRate = 192'000;
// The constant-quality setting handed to libx264: a lower number means better pictures and a
// larger file.
constexpr int kH264Crf = 18;
// Sound frames per packet when the encoder reports no fixed frame size of its own.
constexpr int kFallbackAudioFrame = 1024;
// A fixed number of encoder threads: left to the encoder, it follows the machine's CPUs,
// and the pictures it makes follow them too.
constexpr int kEncoderThreads = 4;

std::string av_error(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

// What differs between the kinds of file; open_video() and open_audio() read everything that
// depends on the kind from here.
struct Choice {
  std::vector<const char*> video;  // encoder names, first available wins
  std::vector<const char*> audio;
  AVPixelFormat pixels;  // AV_PIX_FMT_NONE: the best the encoder keeps
  VideoSize size;
  std::uint32_t audio_rate_hz;
};

// FFmpeg's free functions for contexts, frames and packets take the address of a pointer and null
// it; here that is only the deleter's own copy.
struct CodecCtxFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The order of names is the order of preference: mpeg4 is tried only when this FFmpeg has no
// libx264. Null when it has none of them.
const AVCodec* find_encoder(const std::vector<const char*>& names) {
  for (const char* n : names) {
    if (const AVCodec* c = avcodec_find_encoder_by_name(n)) return c;
  }
  return nullptr;
}

// Walks one of FFmpeg's format lists, which carry no length and stop at an end marker, so end must
// be the marker of that very list.
template <typename T, typename Pred>
bool supports(const T* list, T end, Pred want) {
  if (list == nullptr) return true;  // the codec takes anything
  for (; *list != end; ++list) {
    if (want(*list)) return true;
  }
  return false;
}

// A format asked for is returned without checking it against the codec; a mismatch would show when
// the encoder is opened. RGB is tried first because 4:2:0 keeps one colour sample for each 2x2
// block and would lose the colour of single pixels.
AVPixelFormat pick_pixel_format(const AVCodec* codec, AVPixelFormat wanted) {
  if (wanted != AV_PIX_FMT_NONE) return wanted;
  // The frame's own RGB where the codec can hold it; otherwise the common 4:2:0.
  for (AVPixelFormat f : {AV_PIX_FMT_RGB24, AV_PIX_FMT_0RGB32, AV_PIX_FMT_YUV420P}) {
    if (supports(codec->pix_fmts, AV_PIX_FMT_NONE, [f](AVPixelFormat x) { return x == f; })) return f;
  }
  return codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
}

// 16-bit comes first because the sound already has that form and needs no conversion. These four
// are the formats encode_audio() can write: one added here needs a case there, or it would be
// filled as planar float.
AVSampleFormat pick_sample_format(const AVCodec* codec) {
  for (AVSampleFormat f : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32}) {
    if (supports(codec->sample_fmts, AV_SAMPLE_FMT_NONE, [f](AVSampleFormat x) { return x == f; })) return f;
  }
  return AV_SAMPLE_FMT_NONE;
}

class VideoRecorder final : public Recorder {
 public:
  // The rate must be the one open() later gives the sound encoder in choice.audio_rate_hz, since
  // the converter's output goes to it unchanged. rgb_ holds three bytes for each byte of a frame.
  explicit VideoRecorder(std::uint32_t audio_rate_hz)
      : audio_rate_hz_(audio_rate_hz), converter_(audio_rate_hz), rgb_(kFrameBytes * 3) {}
  // fmt_ is a plain owning pointer, so a copy would free it twice.
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;
  // Unfinished, the file is dropped: the temporary file goes with out_.
  ~VideoRecorder() override {
    // The output is closed here, before the members are destroyed, so the temporary file is no
    // longer open when out_ goes. After finish() pb is already null and only the context is left
    // to free.
    if (fmt_ != nullptr) {
      if (fmt_->pb != nullptr) avio_closep(&fmt_->pb);
      avformat_free_context(fmt_);
    }
  }

  // Sets up both encoders before any file is made, so a missing encoder leaves the disk untouched.
  // The streams must also have their parameters before the header is written. On false the object
  // is only fit to be destroyed.
  bool open(const std::string& path, const Choice& choice, std::string* error) {
    path_ = path;
    // The encoders' chatter has no place on the show's console; real failures come back as errors.
    av_log_set_level(AV_LOG_ERROR);
    // The kind of file comes from the target's name; the bytes go to the temporary file.
    int rc = avformat_alloc_output_context2(&fmt_, nullptr, nullptr, path.c_str());
    if (rc < 0 || fmt_ == nullptr) return fail(error, "cannot make a video file of this kind: " + av_error(rc));
    fmt_->flags |= AVFMT_FLAG_BITEXACT;  // the same show gives the same file
    if (!open_video(choice, error) || !open_audio(choice, error)) return false;
    if (!out_.open(path)) return fail(error, out_.error());
    // The explicit "file:" keeps FFmpeg from reading a path with a colon in it as a protocol name.
    rc = avio_open(&fmt_->pb, ("file:" + out_.path()).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return fail(error, "cannot write " + path + ": " + av_error(rc));
    rc = avformat_write_header(fmt_, nullptr);
    if (rc < 0) return fail(error, "cannot write " + path + ": " + av_error(rc));
    // Set last: until then the picture and sound callbacks do nothing and finish() writes no
    // trailer.
    header_written_ = true;
    return true;
  }

  bool failed() const override { return !error_.empty(); }

  void on_retrace(Nanos, const Frame& frame, const Palette& palette) override {
    if (!error_.empty() || !header_written_ || finished_) return;
    frame_to_rgb(frame, palette, rgb_);
    // The encoder may still hold a reference to the last picture's buffer, as look-ahead does.
    // This gives the frame a buffer of its own in that case, so scaling into it cannot change a
    // picture still waiting to be encoded.
    if (av_frame_make_writable(vframe_.get()) < 0) return set_error("out of memory for a picture");
    blow_up();
    const std::uint8_t* src[1] = {big_.data()};
    const int src_stride[1] = {big_w_ * 3};
    sws_scale(sws_.get(), src, src_stride, 0, big_h_, vframe_->data, vframe_->linesize);
    // The encoder's time base is one retrace, so the picture's number is its time; the time passed
    // to this method is not used.
    vframe_->pts = pictures_++;
    encode(vctx_.get(), vstream_, vframe_.get());
  }

  // Converts to the recording's rate into pcm_, then encodes as many full frames as that makes; a
  // remainder waits for the next call.
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (!error_.empty() || !header_written_ || finished_) return;
    if (!converter_.convert(stereo, rate_hz, pcm_, &error_)) return;
    send_audio(false);
  }

  // Completes the file once. A later call skips the work and returns the same result, because
  // finished_ is set first and error_ stays.
  bool finish(std::string* error) override {
    if (header_written_ && !finished_) {
      finished_ = true;
      if (error_.empty()) {
        // Fetches what the converter still holds, so that it is counted before the silence is
        // worked out.
        converter_.flush(pcm_);
        // Without a card the track is silence as long as the picture.
        const Nanos shown = event_time(pictures_, kVgaFramePeriod);
        // The product is made in 128 bits: at 48,000 Hz, nanoseconds times rate would overflow 64
        // signed bits after about 53 hours.
        const auto wanted = static_cast<std::uint64_t>(static_cast<Int128>(shown) * audio_rate_hz_ / kNanosPerSecond);
        const std::uint64_t have = audio_frames_sent_ + pcm_.size() / 2;
        // Sound is only lengthened, never cut: a track already longer than the picture stays so.
        // The factor 2 is for left and right.
        if (have < wanted) pcm_.insert(pcm_.end(), 2 * (wanted - have), std::int16_t{0});
        send_audio(true);
      }
      // A null frame tells the encoder that no more will come, and it gives up the packets it was
      // holding back. This has to precede the trailer.
      if (error_.empty()) encode(vctx_.get(), vstream_, nullptr);
      if (error_.empty()) encode(actx_.get(), astream_, nullptr);
      // Called even after an error, since a written header obliges the muxer to be ended this way;
      // set_error() would keep the earlier message in any case.
      const int rc = av_write_trailer(fmt_);
      if (rc < 0 && error_.empty()) set_error("cannot finish " + path_ + ": " + av_error(rc));
      // Closing flushes the last buffered bytes and can itself fail, so it comes before commit():
      // a file whose end was not written is not put in place.
      const int rc_close = avio_closep(&fmt_->pb);
      if (rc_close < 0 && error_.empty()) set_error("cannot finish " + path_ + ": " + av_error(rc_close));
      if (error_.empty() && !out_.commit()) set_error(out_.error());
      if (!error_.empty()) out_.discard();
    }
    if (!error_.empty() && error != nullptr) *error = error_;
    return error_.empty();
  }

  std::string summary() const override {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f s, %lld frames", seconds(), static_cast<long long>(pictures_));
    return text;
  }
  // Counted from the pictures alone, not from the sound.
  double seconds() const override { return nanos_to_ms(event_time(pictures_, kVgaFramePeriod)) / 1000.0; }

 private:
  // For failures while opening, which go straight to the caller; set_error() is for those during
  // the run, which are held until finish().
  bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  }
  // Keeps the first message, as later failures are often just its consequences. A non-empty error_
  // is also what failed() and the other methods test, so text must not be empty.
  void set_error(const std::string& text) {
    if (error_.empty()) error_ = text;
  }

  // Whole pixels first, each repeated as often as it fits the picture; the scaler then
  // averages that down to the size asked for, so edges stay sharp.
  void plan_blow_up(const VideoSize& size) {
    // Rounded up, so the scaler never has to enlarge: for 1280x960 the factors are 4 and (960 +
    // 199) / 200 = 5, giving a 1280x1000 picture to be averaged down to 960 lines.
    const int fx = size.native ? 1 : (size.width + kFrameWidth - 1) / kFrameWidth;
    const int fy = size.native ? 1 : (size.height + kFrameHeight - 1) / kFrameHeight;
    big_w_ = kFrameWidth * fx;
    big_h_ = kFrameHeight * fy;
    factor_x_ = fx;
    factor_y_ = fy;
    big_.assign(static_cast<std::size_t>(big_w_) * static_cast<std::size_t>(big_h_) * 3, 0);
  }

  // Fills big_ from rgb_. Each source row is widened once, then copied whole to the rows below it:
  // with factors 4 and 5, source row 1 fills rows 5 to 9, and its pixel 2 fills columns 8 to 11.
  void blow_up() {
    if (factor_x_ == 1 && factor_y_ == 1) {
      big_ = rgb_;
      return;
    }
    const auto row_bytes = static_cast<std::size_t>(big_w_) * 3;
    for (int y = 0; y < kFrameHeight; ++y) {
      std::uint8_t* out = big_.data() + static_cast<std::size_t>(y * factor_y_) * row_bytes;
      const std::uint8_t* in = rgb_.data() + static_cast<std::size_t>(y) * kFrameWidth * 3;
      for (int x = 0; x < kFrameWidth; ++x, in += 3) {
        for (int k = 0; k < factor_x_; ++k, out += 3) std::memcpy(out, in, 3);
      }
      for (int k = 1; k < factor_y_; ++k) {
        std::memcpy(big_.data() + static_cast<std::size_t>(y * factor_y_ + k) * row_bytes,
                    big_.data() + static_cast<std::size_t>(y * factor_y_) * row_bytes, row_bytes);
      }
    }
  }

  // Besides the encoder this makes what on_retrace() needs (the frame, the enlarged buffer and the
  // scaler) and the packet that encode() uses for sound as well.
  bool open_video(const Choice& choice, std::string* error) {
    const AVCodec* codec = find_encoder(choice.video);
    if (codec == nullptr) return fail(error, "no video encoder for " + path_);
    vctx_.reset(avcodec_alloc_context3(codec));
    vstream_ = avformat_new_stream(fmt_, nullptr);
    if (!vctx_ || vstream_ == nullptr) return fail(error, "out of memory");
    AVCodecContext* c = vctx_.get();
    c->width = choice.size.width;
    c->height = choice.size.height;
    c->time_base = av_inv_q(kRetraceRate);
    c->framerate = kRetraceRate;
    c->sample_aspect_ratio = display_pixel_aspect(c->width, c->height);
    c->pix_fmt = pick_pixel_format(codec, choice.pixels);
    // In whole pictures: twice 70.09 a second, cut to 140.
    c->gop_size = 2 * kRetraceRate.num / kRetraceRate.den;  // a key picture every two seconds
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->thread_count = kEncoderThreads;
    if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
      c->colorspace = AVCOL_SPC_SMPTE170M;  // what the scaler's default coefficients are
      c->color_range = AVCOL_RANGE_MPEG;
    }
    // Some containers keep the codec's setup data in their own header rather than in the stream.
    // The encoder has to know before it is opened, as that is when it makes the data.
    if ((fmt_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (std::strcmp(codec->name, "libx264") == 0) {
      av_dict_set(&opts, "preset", "medium", 0);
      av_dict_set_int(&opts, "crf", kH264Crf, 0);
    } else if (std::strcmp(codec->name, "ffv1") == 0) {
      av_dict_set(&opts, "level", "3", 0);
      av_dict_set(&opts, "slicecrc", "1", 0);
    } else {
      // Any other encoder, such as mpeg4, gets a plain bit rate of 4 Mbit/s in place of a quality
      // setting.
      c->bit_rate = 4'000'000;
    }
    const int rc = avcodec_open2(c, codec, &opts);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
    // whether or not opening worked.
    av_dict_free(&opts);
    if (rc < 0) return fail(error, std::string("cannot start the ") + codec->name + " encoder: " + av_error(rc));
    // Must follow the opening, which fills in the setup data being copied.
    if (avcodec_parameters_from_context(vstream_->codecpar, c) < 0) return fail(error, "out of memory");
    vstream_->time_base = c->time_base;
    vstream_->avg_frame_rate = kRetraceRate;
    vstream_->r_frame_rate = kRetraceRate;
    vstream_->sample_aspect_ratio = c->sample_aspect_ratio;

    vframe_.reset(av_frame_alloc());
    if (!vframe_) return fail(error, "out of memory");
    vframe_->format = c->pix_fmt;
    vframe_->width = c->width;
    vframe_->height = c->height;
    if (av_frame_get_buffer(vframe_.get(), 0) < 0) return fail(error, "out of memory");
    plan_blow_up(choice.size);
    sws_.reset(sws_getContext(big_w_, big_h_, AV_PIX_FMT_RGB24, c->width, c->height, c->pix_fmt,
                              SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!sws_) return fail(error, "cannot convert pictures for the video encoder");
    packet_.reset(av_packet_alloc());
    if (!packet_) return fail(error, "out of memory");
    return true;
  }

  bool open_audio(const Choice& choice, std::string* error) {
    const AVCodec* codec = find_encoder(choice.audio);
    if (codec == nullptr) return fail(error, "no audio encoder for " + path_);
    actx_.reset(avcodec_alloc_context3(codec));
    astream_ = avformat_new_stream(fmt_, nullptr);
    if (!actx_ || astream_ == nullptr) return fail(error, "out of memory");
    AVCodecContext* c = actx_.get();
    c->sample_fmt = pick_sample_format(codec);
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) return fail(error, std::string("no sample format for ") + codec->name);
    c->sample_rate = static_cast<int>(choice.audio_rate_hz);
    c->thread_count = 1;
    av_channel_layout_default(&c->ch_layout, 2);
    // One tick is one stereo frame, so a running count of frames serves as the timestamp.
    c->time_base = av_make_q(1, c->sample_rate);
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (std::strcmp(codec->name, "aac") == 0) c->bit_rate = kAacBitRate;
    if ((fmt_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return fail(error, std::string("cannot start the ") + codec->name + " encoder: " + av_error(rc));
    if (avcodec_parameters_from_context(astream_->codecpar, c) < 0) return fail(error, "out of memory");
    astream_->time_base = c->time_base;
    audio_frame_size_ = c->frame_size > 0 ? c->frame_size : kFallbackAudioFrame;
    // Whether the encoder takes a final frame shorter than the rest; if not, send_audio() has it
    // filled up with silence.
    small_last_frame_ = (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // Only the frame's shell is made here; encode_audio() gives it a new buffer each time.
    aframe_.reset(av_frame_alloc());
    if (!aframe_) return fail(error, "out of memory");
    return true;
  }

  // Encodes whole frames of the held sound; at the end also the last short one.
  void send_audio(bool last) {
    // Counts are in stereo frames, two values each in pcm_. With 2500 held and a frame size of
    // 1024, two frames go out and 452 stay; when last is true those 452 go too, as 452 or padded
    // to 1024.
    const auto frame_size = static_cast<std::size_t>(audio_frame_size_);
    std::size_t done = 0;
    const std::size_t held = pcm_.size() / 2;
    while (error_.empty()) {
      std::size_t n = std::min(frame_size, held - done);
      if (n == 0 || (n < frame_size && !last)) break;
      std::size_t frames_in_packet = n;
      if (n < frame_size && !small_last_frame_) frames_in_packet = frame_size;  // padded with silence
      if (!encode_audio(std::span<const std::int16_t>(pcm_.data() + 2 * done, 2 * n), frames_in_packet)) break;
      done += n;
    }
    // Removed once after the loop, not frame by frame, so the rest is moved only once.
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(2 * done));
  }

  // stereo is the real sound and frames the length the encoder is given; where frames is larger,
  // the difference is silence.
  bool encode_audio(std::span<const std::int16_t> stereo, std::size_t frames) {
    AVFrame* f = aframe_.get();
    // Drops this side's hold on the previous buffer, which the encoder may still be reading. It
    // also resets the fields, so format, rate and layout are set again each time.
    av_frame_unref(f);
    f->format = actx_->sample_fmt;
    f->sample_rate = actx_->sample_rate;
    f->nb_samples = static_cast<int>(frames);
    if (av_channel_layout_copy(&f->ch_layout, &actx_->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
      set_error("out of memory for sound");
      return false;
    }
    const std::size_t n = stereo.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
      const std::int16_t l = i < n ? stereo[2 * i] : std::int16_t{0};
      const std::int16_t r = i < n ? stereo[2 * i + 1] : std::int16_t{0};
      switch (actx_->sample_fmt) {
        case AV_SAMPLE_FMT_S16: {
          auto* d = reinterpret_cast<std::int16_t*>(f->data[0]);
          d[2 * i] = l;
          d[2 * i + 1] = r;
          break;
        }
        case AV_SAMPLE_FMT_S32: {
          auto* d = reinterpret_cast<std::int32_t*>(f->data[0]);
          // Scales 16 bits to the full 32-bit range: -32768 becomes exactly the lowest 32-bit
          // value, and 32767 stays below the highest.
          d[2 * i] = l * 65536;
          d[2 * i + 1] = r * 65536;
          break;
        }
        case AV_SAMPLE_FMT_FLT: {
          auto* d = reinterpret_cast<float*>(f->data[0]);
          // Dividing by 32768 maps the range to -1.0 up to just under 1.0.
          d[2 * i] = static_cast<float>(l) / 32768.0f;
          d[2 * i + 1] = static_cast<float>(r) / 32768.0f;
          break;
        }
        // Planar means a separate buffer for each channel, left in data[0] and right in data[1],
        // where the other formats interleave them.
        default: {  // planar float
          reinterpret_cast<float*>(f->data[0])[i] = static_cast<float>(l) / 32768.0f;
          reinterpret_cast<float*>(f->data[1])[i] = static_cast<float>(r) / 32768.0f;
          break;
        }
      }
    }
    f->pts = static_cast<std::int64_t>(audio_frames_sent_);
    // Counts real sound without the padding. Padding occurs only in the last frame, so no later
    // timestamp is thrown off by it.
    audio_frames_sent_ += n;
    encode(actx_.get(), astream_, f);
    return error_.empty();
  }

  // Sends a frame (or nullptr to drain) and writes every packet that comes back.
  void encode(AVCodecContext* c, AVStream* st, AVFrame* f) {
    // The loop below empties the encoder after every frame, which is why a request to read packets
    // first is not expected here and would count as an error.
    int rc = avcodec_send_frame(c, f);
    if (rc < 0) return set_error(std::string("cannot encode for ") + path_ + ": " + av_error(rc));
    while (true) {
      rc = avcodec_receive_packet(c, packet_.get());
      // EAGAIN means the encoder wants more input before it gives another packet, EOF that it is
      // fully drained; both are normal ends.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) return set_error(std::string("cannot encode for ") + path_ + ": " + av_error(rc));
      // Writing the header may have changed the stream's time base. Matroska counts milliseconds,
      // so picture 70, at 70 / 70.09 s, is stamped 999.
      av_packet_rescale_ts(packet_.get(), c->time_base, st->time_base);
      packet_->stream_index = st->index;
      // The muxer orders the packets of both streams by time and takes over the packet's data,
      // leaving packet_ blank for the next round.
      rc = av_interleaved_write_frame(fmt_, packet_.get());
      if (rc < 0) return set_error("cannot write " + path_ + ": " + av_error(rc));
    }
  }

  std::string path_;
  std::uint32_t audio_rate_hz_;
  OutputFile out_;
  // Owned, and freed in the destructor; the two stream pointers below belong to it.
  AVFormatContext* fmt_ = nullptr;
  std::unique_ptr<AVCodecContext, CodecCtxFree> vctx_;
  std::unique_ptr<AVCodecContext, CodecCtxFree> actx_;
  AVStream* vstream_ = nullptr;
  AVStream* astream_ = nullptr;
  std::unique_ptr<AVFrame, FrameFree> vframe_;
  std::unique_ptr<AVFrame, FrameFree> aframe_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<SwsContext, SwsFree> sws_;
  RateConverter converter_;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint8_t> big_;  // rgb_ with whole pixels repeated
  int big_w_ = kFrameWidth;
  int big_h_ = kFrameHeight;
  int factor_x_ = 1;
  int factor_y_ = 1;
  std::vector<std::int16_t> pcm_;  // converted sound not yet encoded
  // Both the number of pictures taken and the timestamp of the next.
  std::int64_t pictures_ = 0;
  std::uint64_t audio_frames_sent_ = 0;
  int audio_frame_size_ = kFallbackAudioFrame;
  bool small_last_frame_ = false;
  bool header_written_ = false;
  bool finished_ = false;
  std::string error_;
};

}  // namespace

namespace {

std::unique_ptr<Recorder> make_video_recorder(const std::string& path, VideoKind kind, const VideoSize& size,
                                              std::string* error) {
  // mp4 for playing anywhere, its sound at the rate players expect; mkv keeps the pictures
  // and the card's sound exactly, at the card's own rate.
  const Choice choice =
      kind == VideoKind::Mp4
          ? Choice{{"libx264", "mpeg4"}, {"aac"}, AV_PIX_FMT_YUV420P, size, kVideoAudioRateHz}
          : Choice{{"ffv1"}, {"flac"}, AV_PIX_FMT_NONE, VideoSize{kFrameWidth, kFrameHeight, true}, kShowCardRateHz};
  // On failure the recorder is destroyed on return, and whatever open() had set up goes with it.
  auto rec = std::make_unique<VideoRecorder>(choice.audio_rate_hz);
  if (!rec->open(path, choice, error)) return nullptr;
  return rec;
}

}  // namespace

}  // namespace platform

// What the program looks up after loading this module: the one way in.
extern "C" __attribute__((visibility("default"))) platform::Recorder* vostrel_open_video_recorder(
    const std::string& path, int kind, const platform::VideoSize& size, std::string* error) {
  // Ownership passes to the caller as a plain pointer, which the loader puts back into a
  // unique_ptr. Null means failure, with the reason in error.
  return platform::make_video_recorder(path, static_cast<platform::VideoKind>(kind), size, error).release();
}
