#!/usr/bin/env bash
# Writes the same 12 RGBA PNG frames (240 x 240, a turning face on a transparent sticker card)
# to an animated GIF with our writer (tools/gifwrite) and with the writers a user would
# otherwise reach for: ImageMagick, ffmpeg (a palette per frame) and Pillow (fast octree with
# Floyd-Steinberg dithering). Each writer runs as a whole process; the best of a few runs is
# shown with its ratio to ours and the file size.
#   bench/compare_gif_writers.sh [path/to/gifwrite] [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
gifwrite="${1:-$root/build/tools/gifwrite/gifwrite}"
runs="${2:-5}"
python=/usr/bin/python3
[ -x "$gifwrite" ] || { echo "build gifwrite first (cmake --build build --target gifwrite)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$python" - "$root/tests/data/photos/astronaut.png" "$work" <<'PY'
import math, sys
from PIL import Image, ImageDraw
photo, out = sys.argv[1], sys.argv[2]
try:
    face = Image.open(photo).convert("RGBA").crop((140, 20, 380, 300)).resize((180, 210))
except OSError:
    face = Image.new("RGBA", (180, 210), (200, 160, 140, 255))
for i in range(12):
    frame = Image.new("RGBA", (240, 240), (0, 0, 0, 0))
    card = ImageDraw.Draw(frame)
    card.rounded_rectangle((4, 4, 235, 235), radius=40, fill=(250, 190 - i * 4, 60, 255))
    turned = face.rotate(math.sin(i * 0.52) * 12, resample=Image.BICUBIC, expand=False)
    hole = Image.new("L", turned.size, 0)
    ImageDraw.Draw(hole).ellipse((10, 5, 170, 205), fill=255)
    frame.paste(turned, (30, 18), hole)
    card.ellipse((20 + i * 12, 190, 80 + i * 12, 230), fill=(255, 90, 30, 230))
    frame.save(f"{out}/f{i:02d}.png")
PY

cat > "$work/pillow.py" <<'PY'
import sys
from PIL import Image
out, paths = sys.argv[1], sys.argv[2:]
frames = [Image.open(p).convert("RGBA") for p in paths]
quantized = [f.quantize(colors=256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.FLOYDSTEINBERG)
             for f in frames]
quantized[0].save(out, save_all=True, append_images=quantized[1:], duration=80, loop=0, disposal=2)
PY

frames=("$work"/f*.png)
run_ours() { "$gifwrite" -d 8 -o "$work/ours.gif" "${frames[@]}"; }
run_imagemagick() { convert -delay 8 -loop 0 -dispose 2 "${frames[@]}" "$work/imagemagick.gif"; }
run_ffmpeg() {
  ffmpeg -v error -y -framerate 12.5 -i "$work/f%02d.png" \
    -lavfi "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=1[p];[b][p]paletteuse=new=1" \
    -loop 0 "$work/ffmpeg.gif"
}
run_pillow() { "$python" "$work/pillow.py" "$work/pillow.gif" "${frames[@]}"; }

# Best wall time of the runs, in seconds.
best_time() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$1" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

ours=$(best_time run_ours)
printf "%-12s %9s %9s %10s\n" writer seconds ratio bytes
printf "%-12s %9s %9s %10d\n" ours "$ours" "1.0" "$(stat -c %s "$work/ours.gif")"
for writer in imagemagick ffmpeg pillow; do
  t=$(best_time "run_$writer")
  ratio=$(awk -v a="$t" -v b="$ours" 'BEGIN { printf "%.1fx", a / b }')
  printf "%-12s %9s %9s %10d\n" "$writer" "$t" "$ratio" "$(stat -c %s "$work/$writer.gif")"
done
