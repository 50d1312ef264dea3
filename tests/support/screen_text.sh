#!/usr/bin/env bash
# Reads the texts of a screenshot of the dark-themed window with OCR and checks that each
# expected text is among them. Light text on dark panels reads best grey, enlarged, negated and
# cut at a threshold; no one way reads every small text on every coloured button, so the picture
# is read again another way while a text is still missing, and what any way read counts.
# tesseract looks for sparse text anywhere (--psm 11), on one thread.
# Usage: screen_text.sh PNG [EXPECTED_TEXT...]
# Writes what it read to PNG.txt; fails naming each expected text it did not find (compared
# without case or spaces).
set -euo pipefail
png=$1
shift
command -v tesseract >/dev/null || { echo "screen_text: tesseract is not installed" >&2; exit 2; }
prepared=$(mktemp --suffix=.png)
trap 'rm -f "$prepared"' EXIT
export OMP_THREAD_LIMIT=1
: >"$png.txt"
missing=("$@")
for way in "-resize 200% -negate -threshold 55%" "-negate -resize 200%" \
  "-resize 300% -negate -threshold 60%"; do
  # shellcheck disable=SC2086  # the way is a list of options
  convert "$png" -colorspace Gray $way "$prepared"
  tesseract "$prepared" - --psm 11 2>/dev/null >>"$png.txt"
  flat=$(tr -d ' \n\t' <"$png.txt" | tr '[:upper:]' '[:lower:]')
  still=()
  for text in "${missing[@]}"; do
    want=$(printf "%s" "$text" | tr -d ' \t' | tr '[:upper:]' '[:lower:]')
    [[ $flat == *"$want"* ]] || still+=("$text")
  done
  missing=("${still[@]}")
  [ ${#missing[@]} -gt 0 ] || exit 0
done
printf 'screen_text: %s: not drawn (or not legible):' "$png" >&2
printf ' "%s"' "${missing[@]}" >&2
printf '; read: %s\n' "$(tr '\n' ' ' <"$png.txt" | tr -s ' ')" >&2
exit 1
