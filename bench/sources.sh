# Sources the benchmarks share (sourced by the bench scripts).

# make_source FILE SIZE SECONDS VIDEO_BITRATE [KEY_GAP] -> H.264 (libx264 veryfast) of the moving
# test pattern at 30 fps + an AAC stereo 48 kHz tone in MP4, made once and kept. Key pictures are at
# most 60 pictures apart, or exactly KEY_GAP pictures apart when it is given.
make_source() {
  local file="$1" size="$2" seconds="$3" rate="$4"
  local keys=(-g 60)
  if [ -n "${5:-}" ]; then keys=(-g "$5" -keyint_min "$5" -sc_threshold 0); fi
  if [ -s "$file" ]; then return; fi
  echo "bench: making the source $file"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -b:v "$rate" -maxrate "$rate" -bufsize "$((2 * ${rate%M}))M" "${keys[@]}" -pix_fmt yuv420p \
    -c:a aac -b:a 192k -ac 2 -shortest -movflags +faststart "$file.part.mp4"
  mv "$file.part.mp4" "$file"
}
