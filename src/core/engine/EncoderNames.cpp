/*
 * Resolves an encoder name in three tries, in order: the libraries' own name, then the alias
 * table, then the table of our encoders. The first hit wins, so a library encoder registered under
 * a listed name beats the alias or own entry.
 */
#include "EncoderNames.h"

#include <cstring>

#include "engine/AmrNbEncoder.h"

namespace tidefin {

namespace {

// Names of encoders the libraries dropped, and the encoder that writes the same format now.
struct Alias {
  const char* name;
  const char* current;
};
const Alias kAliases[] = {
    {"libfaac", "aac"},
};

struct Own {
  const char* name;
  AVCodecID id;
  AVMediaType type;
};
const Own kOwn[] = {
    {"libopencore_amrnb", AV_CODEC_ID_AMR_NB, AVMEDIA_TYPE_AUDIO},
};

EncoderChoice FromCodec(const AVCodec* codec) {
  EncoderChoice c;
  c.codec = codec;
  c.id = codec->id;
  c.type = codec->type;
  return c;
}

}  // namespace

EncoderChoice ChooseEncoder(const std::string& name) {
  // An empty name gives the default choice, whose id is NONE.
  if (name.empty()) return {};
  if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str())) return FromCodec(codec);
  // An alias whose current encoder is missing too falls through to the own table, then to no
  // encoder.
  for (const Alias& a : kAliases)
    if (name == a.name)
      if (const AVCodec* codec = avcodec_find_encoder_by_name(a.current)) return FromCodec(codec);
  for (const Own& o : kOwn)
    if (name == o.name) {
      EncoderChoice c;
      c.id = o.id;
      c.type = o.type;
      // codec stays null; the caller builds the encoder with MakeOwnEncoder(id).
      c.own = true;
      return c;
    }
  return {};
}

std::unique_ptr<OwnEncoder> MakeOwnEncoder(AVCodecID id) {
  // Each id in kOwn needs a case here, or its choice gets no encoder.
  if (id == AV_CODEC_ID_AMR_NB) return std::make_unique<AmrNbEncoder>();
  return nullptr;
}

}  // namespace tidefin
