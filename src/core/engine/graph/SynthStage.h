#pragma once
// The "synth" filter: runs an AviSynth script over every picture, in place. The script sees the
// picture as the clip made by the script function FfmpegSource (one I420 frame at 24 fps) and is
// applied with ScriptClip; a "|" in the script stands for a comma, since commas separate filters in
// a filter text. A script that fails leaves the picture as it was.
#include <memory>
#include <string>

#include "engine/graph/AviSynthLibrary.h"
#include "engine/graph/NativeStage.h"

namespace tidefin {

class SynthStage : public NativeStage {
 public:
  explicit SynthStage(std::string script);
  ~SynthStage() override;
  SynthStage(const SynthStage&) = delete;
  SynthStage& operator=(const SynthStage&) = delete;

  std::vector<AVPixelFormat> InputFormats() const override;
  int Configure(const PictureFormat& in, PictureFormat& out) override;
  int Process(AVFrame* in, AVFrame* out) override;

 private:
  static avs::Value SourceFunction(avs::ScriptEnvironment* env, avs::Value args, void* user_data);
  static avs::VideoFrame* SourceFrame(avs::FilterInfo* fi, int n);
  void RunScript(AVFrame* picture);
  void Warn(const char* what);

  std::string script_;  // with "|" already turned into ","
  int id_;
  std::shared_ptr<AviSynthLibrary> lib_;
  avs::ScriptEnvironment* env_ = nullptr;
  AVFrame* current_ = nullptr;  // the picture the script is running on
  bool warned_ = false;
};

}  // namespace tidefin
