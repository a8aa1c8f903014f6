// The built-in catalogue as data: one row per profile, in catalogue order.
#include "Catalogue.h"

#include "util/Text.h"

namespace tidefin {

// Names added by LoadCatalogue to the list's category set before any profile is added. IsOffered
// checks a profile's category against this set, so a row whose category is absent here, such as
// the empty category of the first six rows, is loaded but not offered.
const std::array<const char*, 21> kCatalogueCategories = {
    "视频", "HD Video",       "音频",          "Mobile",   "MP4", "MP3",  "AVI",  "Flash Video", "Images", "IPad", "IPhone",
    "IPod", "Zune",           "PSP",           "PS3",      "Xbox", "Windows Mobile", "Android Phone", "Apple TV", "VCD", "DV"};

namespace {

using enum TCustomAudioEncoder;
using enum TCustomVideoEncoder;
using enum TCustomAVFormat;
using enum TCustomFrameRate;
using enum TCustomAudioChannels;
using enum TAVAspectRatio;
using enum TAVTarget;
using enum TAVImageType;

// Chooses how MakeProfile builds a row: Audio, Video and Image have their own branches, and Vcd,
// SVcd, Dvd, Dv and Dv50 all go through MakeTarget, whose default branch is what builds Dv50.
enum class Kind : uint8_t { Audio, Video, Image, Vcd, SVcd, Dvd, Dv, Dv50 };

// One catalogue entry. Each kind reads only some fields and the rest keep their defaults: Image
// rows read only image, target rows read only target, and audio rows never read the video fields.
struct Row {
  // Set by the builder functions A, V, T and I; MakeProfile switches on it to pick the profile
  // class.
  Kind kind;
  // Display text, and the key FindProfile searches by. Several entries carry stray spaces, such as
  // " Matroska Video (*.MKV)" or "DVD MPEG2 PS(NTSC)(*.vob) ". FindProfile's second, trimmed pass
  // exists for these.
  const char* description;
  // Stored as written. Most rows give a dotted suffix such as ".mp4", while the Images rows give
  // "1.jpg" and similar.
  const char* extension;
  // Passed to SetCategory unchanged and compared with SameText by IsOffered, ProfilesInCategory
  // and FindProfile.
  const char* category;
  // custom audio (and video)
  int sample_rate = 0;
  // The default is only kept by rows not built through A or V, and those never reach FillAudio.
  TCustomAudioEncoder audio_encoder = AAC;
  // Every audio and video row passes this explicitly as mono1 or stereo2.
  TCustomAudioChannels channels = mono1;
  // A double because some rates are fractional, such as 12.2 for the 3GP AMR_NB rows and 7.4 for
  // the AMR audio row. The value reaches SetAudioBitrate unchanged.
  double audio_kbps = 0;
  // Several rows keep F_NONE even with a distinct extension, such as .wmv, .ts and .swf. The value
  // is forwarded as is by FillAudio.
  TCustomAVFormat format = F_NONE;
  // Only V can set this, so audio rows always hand "" to SetCommaText.
  const char* options = "";  // comma text of name=value lines
  // custom video
  int width = 0;
  // Read only for Kind::Video rows, together with width.
  int height = 0;
  // The default is only kept by non-video rows, which never read it. The Mobile "3GPP" row passes
  // H263 explicitly.
  TCustomVideoEncoder video_encoder = H263;
  // V has no default for frame_rate, so every video row states one. rOriginal here only matters
  // for rows never built by V.
  TCustomFrameRate frame_rate = rOriginal;
  // An int, unlike audio_kbps, because every video rate in the table is whole, up to 35000 for
  // "PS3 1080 HD Video".
  int video_kbps = 0;
  // Overridden only where a row passes AR4_3, which happens in the IPhone rows and two iPod "for
  // TV" rows.
  TAVAspectRatio aspect = AR_NONE;
  // targets and pictures
  TAVTarget target = pal;
  // Read only by MakeProfile's Image branch.
  TAVImageType image = bitmap;
};

// Builds an audio row. The four-field brace initialiser leaves every other member at its default
// member initialiser, then the audio settings are written over them. Because it is constexpr, V
// can build on it.
constexpr Row A(const char* description, const char* extension, const char* category, int rate,
                TCustomAudioEncoder encoder, TCustomAudioChannels channels, double kbps, TCustomAVFormat format) {
  // Members not named here, including options, keep their in-class defaults, so an A row always
  // has empty options and the default video fields.
  Row r{Kind::Audio, description, extension, category};
  r.sample_rate = rate;
  r.audio_encoder = encoder;
  r.channels = channels;
  r.audio_kbps = kbps;
  r.format = format;
  return r;
}

// Builds a video row on top of A's audio part. The trailing aspect and options parameters default,
// so most rows omit them. Only the two Mobile 3GPP2 rows and the three IPhone MPEG-4 rows pass
// options.
constexpr Row V(const char* description, const char* extension, const char* category, int rate,
                TCustomAudioEncoder audio, TCustomAudioChannels channels, double audio_kbps, TCustomAVFormat format,
                int width, int height, TCustomVideoEncoder video, TCustomFrameRate frame_rate, int video_kbps,
                TAVAspectRatio aspect = AR_NONE, const char* options = "") {
  // A sets kind to Audio, so the assignment on the next line must follow it. Without that
  // reassignment MakeProfile would build an audio-only profile and drop every video field.
  Row r = A(description, extension, category, rate, audio, channels, audio_kbps, format);
  r.kind = Kind::Video;
  r.width = width;
  r.height = height;
  r.video_encoder = video;
  r.frame_rate = frame_rate;
  r.video_kbps = video_kbps;
  r.aspect = aspect;
  r.options = options;
  return r;
}

// Builds a row for the VCD/SVCD/DVD/DV/DV50 family, where only the kind, the texts and target are
// meaningful. The caller must pass one of those five kinds: passing Audio, Video or Image would
// send the row down MakeProfile's own branches and ignore target.
constexpr Row T(Kind kind, const char* description, const char* extension, const char* category, TAVTarget target) {
  Row r{kind, description, extension, category};
  r.target = target;
  return r;
}

// Builds an image row. Only the image type is set beyond the texts, as used by the five Images
// rows and the uncategorised "Image Sequence Profile".
constexpr Row I(const char* description, const char* extension, const char* category, TAVImageType image) {
  Row r{Kind::Image, description, extension, category};
  r.image = image;
  return r;
}

// Shared by the three IPhone MPEG-4 rows. Its maxrate entry matches their video_kbps of 1000,
// since 1000 kbit/s is 1000 × 1000 bit/s.
constexpr const char* kIPhoneMpeg4 = "maxrate=1000000,qmin=3,qmax=5,bufsize=4096k,g=300";
// Used only by the two 3GPP2 rows in the Mobile category; the 3g2 rows elsewhere are built without
// options.
constexpr const char* kBitExact = "flags=bitexact";

// clang-format off
const Row kRows[] = {
    // Not offered under any category.
    T(Kind::Vcd, "VCD", ".mpg", "", pal),
    T(Kind::Dv, "DV", ".dv", "", pal),
    T(Kind::Dv50, "DV50", ".dv", "", pal),
    T(Kind::Dvd, "DVD", ".vob", "", pal),
    T(Kind::SVcd, "SVCD", ".mpg", "", pal),
    I("Image Sequence Profile", ".bmp", "", bitmap),

    // 视频
    V("DVD MPEG TS(PAL) (*.vob)", ".vob", "视频", 48000, AC3, stereo2, 448, F_DVD, 0, 0, MPEG2VIDEO, r25, 6000),
    V("DVD MPEG2 PS(NTSC)(*.vob) ", ".vob", "视频", 48000, AC3, stereo2, 448, F_DVD, 0, 0, MPEG2VIDEO, r2997, 6000),
    V("DVD Video - SECAM (*.vob) ", ".vob", "视频", 48000, AC3, stereo2, 448, F_DVD, 0, 0, MPEG2VIDEO, r25, 6000),
    V(" Matroska Video (*.MKV)", ".mkv", "视频", 48000, AAC, stereo2, 128, F_MKV, 0, 0, H264, rOriginal, 2000),
    V(" Flash Video (*.flv)", ".flv", "视频", 44100, MP3, stereo2, 96, F_FLV, 0, 0, FLV, rOriginal, 768),
    V("Apple Quicktime Video(*.mov) ", ".mov", "视频", 48000, AAC, stereo2, 128, F_MOV, 0, 0, H264, rOriginal, 1500),
    V("MPEG-4 Video (*.mp4)", ".mp4", "视频", 48000, AAC, stereo2, 128, F_MP4, 0, 0, MPEG4, rOriginal, 1200),
    V("H.264/MPEG-4 AVC Video (*.mp4)", ".mp4", "视频", 48000, AAC, stereo2, 128, F_MP4, 0, 0, H264, rOriginal, 1200),
    V("M4V MPEG-4 Video (*.m4v)", ".m4v", "视频", 48000, AAC, stereo2, 128, F_IPOD, 0, 0, MPEG4, rOriginal, 1200),
    V("H.264 AVI - Audio Video Interleaved (*.avi)", ".avi", "视频", 44100, MP3, stereo2, 128, F_AVI, 0, 0, H264, rOriginal, 1200),
    V("DivX Video (*.avi)", ".avi", "视频", 44100, MP3, stereo2, 128, F_AVI, 0, 0, MPEG4, rOriginal, 1200),
    V("XviD Video (*.avi)", ".avi", "视频", 44100, MP3, stereo2, 128, F_AVI, 0, 0, XVID, rOriginal, 1200),
    V("ASF - Advanced Streaming Format (*.asf)", ".asf", "视频", 44100, WMAV2, stereo2, 128, F_ASF, 0, 0, MSMPEGV3, rOriginal, 1000),
    V("WMV - Windows Media Video (*.wmv)", ".wmv", "视频", 44100, WMAV2, stereo2, 128, F_NONE, 0, 0, WMV2, rOriginal, 1200),
    V("MPEG-2 Video (*.mpg)", ".mpg", "视频", 48000, MP2, stereo2, 224, F_VOB, 0, 0, MPEG2VIDEO, rOriginal, 4000),
    V("手机3GP- 单声道Mono (*.3gp)", ".3gp", "视频", 8000, AMR_NB, mono1, 12.2, F_3GP, 176, 144, MPEG4, r1499, 192),
    V("手机3GP - 双声道Stereo(*.3gp)", ".3gp", "视频", 22050, AAC, stereo2, 64, F_3GP, 176, 144, MPEG4, r1499, 192),
    V("手机3GP - 单声道Mono (*.3g2)", ".3g2", "视频", 16000, AAC, mono1, 32, F_3GP2, 176, 144, MPEG4, r1499, 192),
    V("手机3GP - 双声道Stereo (*.3g2)", ".3g2", "视频", 22050, AAC, stereo2, 64, F_3GP2, 176, 144, MPEG4, r1499, 192),
    V("FLV - Flash Video Format (*.flv)", ".flv", "视频", 44100, MP3, stereo2, 64, F_FLV, 0, 0, FLV, r1499, 512),
    V("Flash H264 Video (*.flv)", ".flv", "视频", 44100, AAC, stereo2, 128, F_FLV, 0, 0, H264, rOriginal, 768),
    V("SWF - SWF Format (*.swf)", ".swf", "视频", 44100, MP3, stereo2, 64, F_NONE, 0, 0, FLV, rOriginal, 512),

    // HD Video
    V("PS3 H.264 HD Video(720p)(*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, H264, r2997, 8000),
    V("PS3 H.264 HD Video(1080p)(*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1920, 1080, H264, r2997, 15000),
    V("PS3 DivX HD Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, MPEG4, rOriginal, 5000),
    V("PS3 MPEG2-PS HD Video (*.mpg)", ".mpg", "HD Video", 48000, AC3, stereo2, 448, F_VOB, 1920, 1080, MPEG2VIDEO, r2997, 15000),
    V("PS3 MPEG2-TS HD Video (*.ts)", ".ts", "HD Video", 48000, AC3, stereo2, 448, F_NONE, 1920, 1080, MPEG2VIDEO, r2997, 15000),
    V("Xbox360 WMV HD Video (*.wmv)", ".wmv", "HD Video", 44100, WMAV2, stereo2, 128, F_NONE, 1280, 720, WMV2, rOriginal, 4000),
    V("Xbox360 HD MPEG4 Video (*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, MPEG4, r2997, 5000),
    V("Xbox360 H.264 HD Video (*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, H264, r2997, 8000),
    V("Xbox360 DivX HD Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, MPEG4, rOriginal, 5000),
    V("Xbox360 MPEG2-PS HD Video (*.mpg)", ".mpg", "HD Video", 48000, AC3, stereo2, 448, F_VOB, 1280, 720, MPEG2VIDEO, r2997, 8000),
    V("Xbox360 MPEG2-TS HD Video (*.ts)", ".ts", "HD Video", 48000, AC3, stereo2, 448, F_NONE, 1280, 720, MPEG2VIDEO, r2997, 8000),
    V("Xbox360 XviD HD Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, XVID, rOriginal, 5000),
    V("HD MPEG-4 Video (*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, MPEG4, rOriginal, 6000),
    V("HD MPEG-4 TS Video (*.ts)", ".ts", "HD Video", 48000, AC3, stereo2, 448, F_NONE, 1280, 720, MPEG4, rOriginal, 6000),
    V("HD H.264/MPEG-4 AVC Video (*.mp4)", ".mp4", "HD Video", 48000, AAC, stereo2, 128, F_MP4, 1920, 1080, H264, rOriginal, 8000),
    V("HD MOV Video (*.mov)", ".mov", "HD Video", 48000, AAC, stereo2, 128, F_MOV, 1280, 720, H264, rOriginal, 6000),
    V("HD AVI Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, MPEG4, rOriginal, 6000),
    V("DivX HD Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, MPEG4, rOriginal, 4000),
    V("XviD HD Video (*.avi)", ".avi", "HD Video", 48000, MP3, stereo2, 192, F_AVI, 1280, 720, XVID, rOriginal, 4000),
    V("HD ASF Video (*.asf)", ".asf", "HD Video", 44100, WMAV2, stereo2, 128, F_ASF, 1280, 720, MSMPEGV3, rOriginal, 5000),
    V("HD WMV Video (*.wmv)", ".wmv", "HD Video", 44100, WMAV2, stereo2, 192, F_NONE, 1280, 720, WMV2, rOriginal, 6000),
    V("MPEG2-PS HD Video (*.mpg)", ".mpg", "HD Video", 48000, AC3, stereo2, 448, F_VOB, 1920, 1080, MPEG2VIDEO, rOriginal, 12000),
    V("MPEG2-TS HD Video (*.ts)", ".ts", "HD Video", 48000, AC3, stereo2, 448, F_NONE, 1920, 1080, MPEG2VIDEO, rOriginal, 12000),
    V("HD VOB Video (*.vob)", ".vob", "HD Video", 48000, AC3, stereo2, 448, F_VOB, 1920, 1080, MPEG2VIDEO, rOriginal, 12000),
    V("HD MKV Video Format (*.mkv)", ".mkv", "HD Video", 48000, AAC, stereo2, 128, F_MKV, 1920, 1080, H264, rOriginal, 8000),
    V("MTS-MPEG-2 Transport Stream (*.m2ts)", ".m2ts", "HD Video", 48000, AC3, stereo2, 448, F_NONE, 1920, 1080, H264, r2997, 12000),

    // 音频
    A("AAC Audio", ".mp4", "音频", 48000, AAC, stereo2, 128, F_NONE),
    A("MP3 Audio", ".mp3", "音频", 48000, MP3, stereo2, 192, F_NONE),
    A("AC3 Dolby Audio", ".ac3", "音频", 48000, AC3, stereo2, 448, F_AC3),
    A("WMA- Windows Media Audio(*.wma)", ".wma", "音频", 44100, WMAV2, stereo2, 128, F_NONE),
    A("AMR - Adaptive Multi-Rate (*.amr)", ".amr", "音频", 8000, AMR_NB, mono1, 7.4, F_NONE),
    A("M4A - MPEG-4 Audio (*.m4a)", ".m4a", "音频", 44100, AAC, stereo2, 128, F_NONE),
    A("MP2-MPEG Layer-2 Audio(*.mp2)", ".mp2", "音频", 44100, MP2, stereo2, 192, F_NONE),
    A("MKA-Matroska Audio(*.mka)", ".mka", "音频", 48000, AAC, stereo2, 128, F_NONE),

    // Mobile
    V("3GPP", ".3gp", "Mobile", 8000, AMR_NB, mono1, 12.2, F_3GP, 176, 144, H263, rOriginal, 128),
    V("3GPP2", ".3g2", "Mobile", 16000, AAC, stereo2, 32, F_3GP2, 176, 144, MPEG4, r1499, 192, AR_NONE, kBitExact),
    V("3GPP2 High Quality", ".3g2", "Mobile", 22050, AAC, stereo2, 64, F_3GP2, 352, 288, MPEG4, r1499, 384, AR_NONE, kBitExact),

    // MP4
    V("MPEG-4 Video (*.mp4)", ".mp4", "MP4", 48000, AAC, stereo2, 128, F_MP4, 0, 0, MPEG4, rOriginal, 1200),
    V("H.264/MPEG-4 AVC Video (*.mp4)", ".mp4", "MP4", 48000, AAC, stereo2, 128, F_MP4, 0, 0, H264, rOriginal, 1200),

    // MP3
    A("MP3 192 (*.mp3)", ".mp3", "MP3", 44100, MP3, stereo2, 192, F_NONE),
    A("MP3 256 (*.mp3)", ".mp3", "MP3", 44100, MP3, stereo2, 256, F_NONE),
    A("MP3 128 (*.mp3)", ".mp3", "MP3", 44100, MP3, stereo2, 128, F_NONE),

    // AVI
    V("H.264 AVI (*.avi)", ".avi", "AVI", 44100, MP3, stereo2, 128, F_AVI, 0, 0, H264, rOriginal, 1200),
    V("DivX Video (*.avi)", ".avi", "AVI", 44100, MP3, stereo2, 128, F_AVI, 0, 0, MPEG4, rOriginal, 1200),
    V("XviD Video (*.avi)", ".avi", "AVI", 44100, MP3, stereo2, 128, F_AVI, 0, 0, XVID, rOriginal, 1200),

    // Flash Video
    V("FLV - Flash Video Format (*.flv)", ".flv", "Flash Video", 44100, MP3, stereo2, 64, F_FLV, 0, 0, FLV, r1499, 512),
    V("Flash H264 Video (*.flv)", ".flv", "Flash Video", 44100, AAC, stereo2, 128, F_FLV, 0, 0, H264, rOriginal, 768),
    V("SWF - SWF Format (*.swf)", ".swf", "Flash Video", 44100, MP3, stereo2, 64, F_NONE, 0, 0, FLV, rOriginal, 512),
    V("YouTube Video (*.flv)", ".flv", "Flash Video", 44100, MP3, stereo2, 64, F_FLV, 320, 240, FLV, rOriginal, 512),
    V("F4V - Flash Video (*.f4v)", ".f4v", "Flash Video", 44100, AAC, stereo2, 128, F_NONE, 0, 0, H264, rOriginal, 768),

    // Images
    I("JPEG Sequence", "1.jpg", "Images", jpeg),
    I("GIF Sequence", "1.gif", "Images", gif),
    I("PNG Sequence", "1.png", "Images", png),
    I("BMP Sequence", "1.bmp", "Images", bitmap),
    I("TIFF Sequence", "1.tif", "Images", tiff),

    // IPad
    V("IPad H264 Video", ".mp4", "IPad", 48000, AAC, stereo2, 128, F_MP4, 1024, 768, H264, r2997, 1500),
    V("IPad H264 Hiqh Quality", ".mp4", "IPad", 48000, AAC, stereo2, 160, F_MP4, 1024, 768, H264, r2997, 3000),

    // IPhone
    V("IPhone H264 Video", ".mp4", "IPhone", 48000, AAC, stereo2, 128, F_MP4, 480, 320, H264, r2997, 1000, AR4_3),
    V("IPhone H264 Television Video", ".mp4", "IPhone", 48000, AAC, stereo2, 128, F_MP4, 640, 480, H264, r2997, 1500, AR4_3),
    V("IPhone MPEG4 Video", ".mp4", "IPhone", 48000, AAC, stereo2, 128, F_MP4, 480, 320, MPEG4, r2997, 1000, AR4_3, kIPhoneMpeg4),
    // The IPhone MPEG-4 option lines cap the video at 1000 kbit/s ("maxrate=1000000").
    V("IPhone MPEG4 Television Video", ".mp4", "IPhone", 48000, AAC, stereo2, 128, F_MP4, 640, 480, MPEG4, r2997, 1000, AR4_3, kIPhoneMpeg4),
    V("IPhone MPEG4 Wide Screen Video", ".mp4", "IPhone", 48000, AAC, stereo2, 128, F_MP4, 720, 406, MPEG4, r2997, 1000, AR_NONE, kIPhoneMpeg4),

    // IPod
    V("IPod 320x240 Video", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, H264, r2997, 768),
    V("IPod 320x240 High Quality Video", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, H264, r2997, 1000),
    V("IPod 320x240 Low Quality Video", ".mp4", "IPod", 44100, AAC, stereo2, 96, F_MP4, 320, 240, H264, r2997, 384),
    V("iPod Video MPEG-4(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, MPEG4, r2997, 768),
    V("iPod Video H.264((*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, H264, r2997, 768),
    V("iPod Touch MPEG-4(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 480, 320, MPEG4, r2997, 1000),
    V("iPod Touch  H.264 640x480(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 640, 480, H264, r2997, 1500),
    V("iPod Touch MPEG-4 640x480(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 640, 480, MPEG4, r2997, 1500),
    V("iPod Touch 640x480(*.mov)", ".mov", "IPod", 44100, AAC, stereo2, 128, F_MOV, 640, 480, H264, r2997, 1500),
    V("iPod Touch 640x480(*.m4v)", ".m4v", "IPod", 44100, AAC, stereo2, 128, F_IPOD, 640, 480, H264, r2997, 1500),
    V("iPod Touch (640x480) for TV(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 640, 480, H264, r2997, 2000, AR4_3),
    V("iPod Touch(768x576) for TV(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 768, 576, H264, r25, 2500, AR4_3),
    V("iPod Nano MPEG-4(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, MPEG4, r2997, 768),
    V("iPod Nano 4 H.264 640x480(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 640, 480, H264, r2997, 1500),
    V("iPod Nano 4 MPEG-4 640x480(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 640, 480, MPEG4, r2997, 1500),
    V("iPod Nano 4 640x480(*.mov)", ".mov", "IPod", 44100, AAC, stereo2, 128, F_MOV, 640, 480, H264, r2997, 1500),
    V("iPod Nano 4 640x480(*.m4v)", ".m4v", "IPod", 44100, AAC, stereo2, 128, F_IPOD, 640, 480, H264, r2997, 1500),
    V("iPod Classic MPEG-4(*.mp4)", ".mp4", "IPod", 44100, AAC, stereo2, 128, F_MP4, 320, 240, MPEG4, r2997, 768),

    // Zune
    V("Zune MPEG4 Video(320x240)", ".mp4", "Zune", 44100, AAC, stereo2, 128, F_MP4, 320, 240, MPEG4, r2997, 768),
    V("Zune H264 Video(320x240)", ".mp4", "Zune", 44100, AAC, stereo2, 128, F_MP4, 320, 240, H264, r2997, 768),
    V("Zune Windows Media WMV(320x240)", ".wmv", "Zune", 44100, WMAV2, stereo2, 128, F_NONE, 320, 240, WMV2, r2997, 768),

    // PSP
    V("PSP MPEG4 Video", ".mp4", "PSP", 48000, AAC, stereo2, 128, F_PSP, 320, 240, MPEG4, r2997, 768),
    V("PSP AVC Video", ".mp4", "PSP", 48000, AAC, stereo2, 128, F_PSP, 368, 208, H264, r2997, 768),
    V("PSP 480p Video", ".mp4", "PSP", 48000, AAC, stereo2, 128, F_PSP, 720, 480, H264, r2997, 1500),

    // PS3
    V("PS3 1080 HD Video", ".mp4", "PS3", 48000, AAC, stereo2, 128, F_NONE, 1920, 1080, H264, r2997, 35000),
    V("PS3 720p Video", ".mp4", "PS3", 48000, AAC, stereo2, 128, F_NONE, 1280, 720, H264, r2997, 15000),
    V("PS3 480p Video", ".mp4", "PS3", 48000, AAC, stereo2, 128, F_NONE, 720, 480, H264, r2997, 5000),

    // Xbox (one row spells the category "XBox")
    V("Xbox360 HD H264 Video", ".mp4", "Xbox", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, H264, r2997, 8000),
    V("Xbox360 MCE HD MPEG2 Video", ".mpg", "XBox", 48000, AC3, stereo2, 448, F_VOB, 1440, 1080, MPEG2VIDEO, r2997, 12000),

    // Windows Mobile
    V("Dell Axim X51 Video", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 96, F_NONE, 320, 240, WMV2, rOriginal, 512),
    V("Dell Axim X51v Video", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 96, F_NONE, 640, 480, WMV2, rOriginal, 768),
    V("General Pocket PC Video", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 64, F_NONE, 320, 240, WMV2, rOriginal, 384),
    V("General Pocket PC Video(Low Quality)", ".wmv", "Windows Mobile", 22050, WMAV2, mono1, 32, F_NONE, 320, 240, WMV2, r1499, 256),
    V("HP iPAQ hw6500", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 64, F_NONE, 240, 240, WMV2, rOriginal, 256),
    V("HP iPAQ hx2000/rx3000/rx1900", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 64, F_NONE, 320, 240, WMV2, rOriginal, 384),
    V("HP iPAQ hx4700", ".wmv", "Windows Mobile", 44100, WMAV2, stereo2, 96, F_NONE, 640, 480, WMV2, rOriginal, 768),

    // Android Phone
    V("Gphone MPEG4 Video(*.mp4)", ".mp4", "Android Phone", 32000, AAC, stereo2, 96, F_NONE, 480, 320, MPEG4, r2397, 768),
    V("Gphone H.264/MPEG4 AVC Video (*.mp4)", ".mp4", "Android Phone", 32000, AAC, stereo2, 96, F_NONE, 320, 0, H264, r2397, 768),
    V("Gphone WMV - Windows Media Video (*.wmv)", ".wmv", "Android Phone", 44100, WMAV2, stereo2, 96, F_NONE, 480, 320, WMV2, r2397, 768),
    V("Gphone H.263 3GP Video (*.3gp)", ".3gp", "Android Phone", 8000, AMR_NB, mono1, 12.2, F_3GP, 352, 288, H263, rOriginal, 384),

    // Apple TV
    V("Apple TV H264 Video(320x240)", ".mp4", "Apple TV", 48000, AAC, stereo2, 128, F_MP4, 320, 240, H264, r2997, 768),
    V("Apple TV H264 video(640x480)", ".mp4", "Apple TV", 48000, AAC, stereo2, 128, F_MP4, 640, 480, H264, r2997, 1500),
    V("Apple TV H264 video(1280x720)", ".mp4", "Apple TV", 48000, AAC, stereo2, 128, F_MP4, 1280, 720, H264, r2997, 5000),
    V("Apple TV MPEG-4 high quality video(640x480)", ".mp4", "Apple TV", 48000, AAC, stereo2, 160, F_MP4, 640, 480, MPEG4, r2997, 2500),
    V("Apple TV MPEG-4 video(640x480)", ".mp4", "Apple TV", 48000, AAC, stereo2, 128, F_MP4, 640, 480, MPEG4, r2997, 1500),
    V("Apple TV MPEG-4 low quality video(640x480)", ".mp4", "Apple TV", 48000, AAC, stereo2, 96, F_MP4, 640, 480, MPEG4, r2997, 768),

    // VCD
    V("VOB MPEG2 PS Format (*.vob)", ".vob", "VCD", 48000, AC3, stereo2, 448, F_VOB, 720, 576, MPEG2VIDEO, r25, 6000),
    T(Kind::SVcd, "SVCD PAL (*.mpg)", ".mpg", "VCD", pal),
    T(Kind::SVcd, "SVCD NTSC (*.mpg)", ".mpg", "VCD", ntsc),
    T(Kind::SVcd, "SVCD Film (*.mpg)", ".mpg", "VCD", film),
    T(Kind::Vcd, "VCD PAL (*.mpg)", ".mpg", "VCD", pal),
    T(Kind::Vcd, "VCD NTSC (*.mpg)", ".mpg", "VCD", ntsc),
    T(Kind::Vcd, "VCD Film (*.mpg)", ".mpg", "VCD", film),

    // DV
    T(Kind::Dv, "DV PAL (*.dv)", ".dv", "DV", pal),
    T(Kind::Dv, "DV NTSC (*.dv)", ".dv", "DV", ntsc),
    T(Kind::Dv, "DV  Film (*.dv)", ".dv", "DV", film),
};
// clang-format on
static_assert(std::size(kRows) == 146);

// Builds the target-profile class for a target kind and applies the row's target. Holding the
// object as TAVTargetProfile makes SetTarget reachable; the return then converts it to a
// unique_ptr of the base class.
std::unique_ptr<TAVProfile> MakeTarget(Kind kind, TAVTarget target) {
  std::unique_ptr<TAVTargetProfile> p;
  switch (kind) {
    case Kind::Vcd: p = std::make_unique<TAVVcdProfile>(); break;
    case Kind::SVcd: p = std::make_unique<TAVSVcdProfile>(); break;
    case Kind::Dvd: p = std::make_unique<TAVDvdProfile>(); break;
    case Kind::Dv: p = std::make_unique<TAVDvProfile>(); break;
    // Catches Dv50, and also any other kind that reaches here. MakeProfile only forwards Vcd,
    // SVcd, Dvd, Dv and Dv50.
    default: p = std::make_unique<TAVDv50Profile>(); break;
  }
  // Applied after the switch, so whichever class was built gets the row's pal, ntsc or film
  // setting.
  p->SetTarget(target);
  return p;
}

// Writes the audio part of a row and is shared by the Audio and Video branches. Passing a
// TAVCustomVideoProfile here means that class derives from TAVCustomAudioProfile, which lets the
// audio settings be written once.
void FillAudio(TAVCustomAudioProfile& p, const Row& r) {
  p.SetSampleRate(r.sample_rate);
  p.SetAudioEncoder(r.audio_encoder);
  p.SetAudioChannels(r.channels);
  p.SetAudioBitrate(r.audio_kbps);
  p.SetFormat(r.format);
  // For audio rows and most video rows this receives "", since only V can supply non-empty option
  // text.
  p.Options().SetCommaText(r.options);
}

// Turns one row into an owned profile: a kind-specific branch creates and fills the concrete
// class, then the shared texts are set through the base pointer. Every branch, including the
// default, assigns made, so it is never null when dereferenced below.
std::unique_ptr<TAVProfile> MakeProfile(const Row& r) {
  std::unique_ptr<TAVProfile> made;
  switch (r.kind) {
    case Kind::Audio: {
      auto p = std::make_unique<TAVCustomAudioProfile>();
      FillAudio(*p, r);
      made = std::move(p);
      break;
    }
    case Kind::Video: {
      auto p = std::make_unique<TAVCustomVideoProfile>();
      FillAudio(*p, r);
      p->SetFrameWidth(r.width);
      p->SetFrameHeight(r.height);
      p->SetVideoEncoder(r.video_encoder);
      p->SetFrameRate(r.frame_rate);
      p->SetVideoBitrate(r.video_kbps);
      // The pass is fixed at 0 for every video row, because Row has no field for it.
      p->SetPass(0);
      p->SetFrameAspectRatio(r.aspect);
      made = std::move(p);
      break;
    }
    case Kind::Image: {
      auto p = std::make_unique<TAVImageProfile>();
      p->SetImageType(r.image);
      made = std::move(p);
      break;
    }
    // Reached by Vcd, SVcd, Dvd, Dv and Dv50 rows, whose only extra field is target.
    default: made = MakeTarget(r.kind, r.target); break;
  }
  // Set here for every kind, so none of the branches needs to set these texts itself.
  made->SetDescription(r.description);
  made->SetExtension(r.extension);
  made->SetCategory(r.category);
  return made;
}

}  // namespace

// Fills the list with every category name first, then one profile per row in table order, 146 in
// all. Rows sharing a description in different categories, such as "MPEG-4 Video (*.mp4)" under 视频
// and MP4, become separate profiles.
void LoadCatalogue(TAVProfileList& list) {
  for (const char* c : kCatalogueCategories) list.Categories().Add(c);
  // Each freshly built profile is handed to AddProfile as a temporary unique_ptr, so ownership
  // passes out of this loop.
  for (const Row& r : kRows) list.AddProfile(MakeProfile(r));
}

// Scans the list's categories and returns on the first SameText match. The result is false when
// the set is empty or nothing matches.
bool IsOffered(const TAVProfileList& list, const TAVProfile& profile) {
  for (const std::string& c : list.Categories())
    if (SameText(c, profile.Category())) return true;
  return false;
}

// Collects non-owning pointers in list order; they point at profiles the list still owns. For
// example, "MP3" yields the three MP3 rows in the order 192, 256, 128. The result is an empty
// vector when nothing matches.
std::vector<TAVProfile*> ProfilesInCategory(const TAVProfileList& list, const std::string& category) {
  std::vector<TAVProfile*> found;
  for (int i = 0; i < list.Count(); ++i)
    if (SameText(list.Profiles(i).Category(), category)) found.push_back(&list.Profiles(i));
  return found;
}

// Searches in two passes, each returning the first hit in list order. The first compares the
// description exactly with ==, and the second compares Trim of both sides with SameText. An exact
// match therefore wins even if a looser match appears earlier in the list. Because of list order,
// an empty category with a duplicated description returns the earlier row, for example the 视频 one
// over the MP4 one.
TAVProfile* FindProfile(const TAVProfileList& list, const std::string& description, const std::string& category) {
  // An empty category turns the filter off, so the search then covers every category.
  auto in_category = [&](const TAVProfile& p) { return category.empty() || SameText(p.Category(), category); };
  for (int i = 0; i < list.Count(); ++i)
    if (in_category(list.Profiles(i)) && list.Profiles(i).Description() == description) return &list.Profiles(i);
  // The query is trimmed once, outside the loop; only the stored descriptions are trimmed per
  // profile.
  const std::string wanted = Trim(description);
  for (int i = 0; i < list.Count(); ++i)
    if (in_category(list.Profiles(i)) && SameText(Trim(list.Profiles(i).Description()), wanted)) return &list.Profiles(i);
  // Reached when neither pass matched, so callers must check for nullptr.
  return nullptr;
}

}  // namespace tidefin
