/*
 * Picks one program of a multi-program input and tests stream membership by scanning each
 * program's list of stream indexes. A -1 result from ChooseProgram makes InProgram accept every
 * stream.
 */
#include "media/Programs.h"

namespace tidefin {

namespace {

bool Has(const AVFormatContext* ic, const AVProgram* prog, AVMediaType type) {
  for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
    const AVStream* st = ic->streams[prog->stream_index[k]];
    // Attached pictures (cover art) are video streams but do not count as video here.
    if (st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return true;
  }
  return false;
}

}  // namespace

int ChooseProgram(const AVFormatContext* ic, bool video, bool audio) {
  if (!ic || ic->nb_programs < 2) return -1;
  int partial = -1;
  for (unsigned p = 0; p < ic->nb_programs; ++p) {
    const AVProgram* prog = ic->programs[p];
    const bool has_video = Has(ic, prog, AVMEDIA_TYPE_VIDEO);
    const bool has_audio = Has(ic, prog, AVMEDIA_TYPE_AUDIO);
    // Asked for both kinds, a program with video and audio is returned at once; the first program
    // with only one of them is kept as the fallback.
    if ((!video || has_video) && (!audio || has_audio)) return static_cast<int>(p);
    if (partial < 0 && ((video && has_video) || (audio && has_audio))) partial = static_cast<int>(p);
  }
  return partial;
}

bool InProgram(const AVFormatContext* ic, int program, int stream) {
  // Any out-of-range program number, not only -1, admits every stream.
  if (program < 0 || !ic || static_cast<unsigned>(program) >= ic->nb_programs) return true;
  const AVProgram* prog = ic->programs[program];
  for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
    if (static_cast<int>(prog->stream_index[k]) == stream) return true;
  return false;
}

}  // namespace tidefin
