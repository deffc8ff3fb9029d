#!/usr/bin/env bash
# Records SECONDS (default 60) of a 1920x1080 screen with moving content at 30 frames a second,
# with a tone in the speakers and another in the microphone, twice in one run: with our capture
# back end (capture_bench) and with ffmpeg (x11grab, libx264 veryfast zerolatency, the same
# 4000 kbit/s, both sounds mixed into AAC). Prints for both the CPU seconds (user + system),
# the peak resident memory, the frames in the file, the file size, and our figures against
# ffmpeg's with the goals: at least 99% of the frames, at most 0.7 of the CPU and 0.6 of the
# memory. Runs on a private Xvfb and PulseAudio (tests/env).
#
# usage: tools/bench/capture-bench.sh [BUILD_DIR]     (default: build)
# environment: SECONDS_TO_RECORD (default 60), BENCH_DIR (where the files go, default /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    bench=$build/tools/bench/capture_bench
    cmake --build "$build" --target capture_bench >/dev/null  # not part of the default build
    work=$(mktemp -d "${BENCH_DIR:-/tmp}/vornic-capture-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export VORNIC_XVFB_SCREEN=1920x1080x24
    "$root/tests/env/with-xvfb.sh" "$root/tests/env/with-pulse.sh" "$0" --inner "$bench" "$work"
    exit
fi

# --- inside with-xvfb.sh and with-pulse.sh: DISPLAY and PULSE_SERVER are set.
bench=$2
work=$3
seconds=${SECONDS_TO_RECORD:-60}
frames_wanted=$((seconds * 30))

pids=()
stop_content() { ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap stop_content EXIT
# Moving content: scrolling colour bars in a 960x540 window; tones in both sound devices.
gst-launch-1.0 -q videotestsrc pattern=smpte horizontal-speed=4 is-live=true \
    ! video/x-raw,width=960,height=540,framerate=30/1 ! ximagesink >/dev/null 2>&1 &
pids+=($!)
for tone in "440 speakers" "880 mic_feed"; do
    set -- $tone
    gst-launch-1.0 -q audiotestsrc is-live=true volume=0.3 freq="$1" ! pulsesink device="$2" \
        >/dev/null 2>&1 &
    pids+=($!)
done
sleep 2

measure() {  # measure NAME COMMAND...: runs the command under /usr/bin/time -v
    local name=$1
    shift
    /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
        echo "$name failed:" >&2
        cat "$work/$name.out" "$work/$name.err" >&2
        exit 1
    }
}
field() { grep -F "$2" "$work/$1.time" | awk -F': ' '{print $2}'; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
cpu() { calc "$(field "$1" 'User time') + $(field "$1" 'System time')"; }
rss_mib() { calc "$(field "$1" 'Maximum resident set size') / 1024" 1; }
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$work/$1.mp4"
}
size_mib() { calc "$(stat -c %s "$work/$1.mp4") / 1048576" 1; }

echo "recording $seconds s with our back end..."
measure ours "$bench" "$work/ours.mp4" "$seconds" 1920 1080 30
echo "recording $seconds s with ffmpeg..."
measure ffmpeg ffmpeg -hide_banner -nostdin -v error -stats \
    -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" \
    -f pulse -i speakers.monitor -f pulse -i test_mic \
    -filter_complex '[1:a][2:a]amix=inputs=2[a]' -map 0:v -map '[a]' \
    -c:v libx264 -preset veryfast -tune zerolatency -b:v 4000k -c:a aac -b:a 128k \
    -t "$seconds" -y "$work/ffmpeg.mp4"

# ffmpeg keeps a constant rate in MP4: its frame count includes the frames it duplicated when
# it fell behind; ours are all frames taken from the screen.
ffmpeg_stats=$(tr '\r' '\n' <"$work/ffmpeg.err" | grep -o 'dup=[0-9]* drop=[0-9]*' | tail -n1)

printf '\n%-8s %10s %12s %8s %10s\n' "" "CPU s" "peak MiB" "frames" "size MiB"
for name in ours ffmpeg; do
    printf '%-8s %10s %12s %8s %10s\n' "$name" "$(cpu $name)" "$(rss_mib $name)" \
        "$(frames $name)" "$(size_mib $name)"
done
echo
echo "ours: $(grep -E 'started|finished' "$work/ours.out" | paste -sd';' -)"
dups=$(echo "$ffmpeg_stats" | sed -n 's/.*dup=\([0-9]*\).*/\1/p')
echo "ffmpeg: ${ffmpeg_stats:-no dup/drop figures}: $(($(frames ffmpeg) - ${dups:-0})) frames taken from the screen"
echo
ratio() { calc "$1 / $2" 3; }
frames_share=$(ratio "$(frames ours)" "$frames_wanted")
cpu_ratio=$(ratio "$(cpu ours)" "$(cpu ffmpeg)")
memory_ratio=$(ratio "$(field ours 'Maximum resident set size')" \
    "$(field ffmpeg 'Maximum resident set size')")
verdict() { [[ $(calc "($1) ? 1 : 0" 0) == 1 ]] && echo met || echo MISSED; }
echo "frames: $(frames ours) of $frames_wanted = $frames_share (goal >= 0.99: $(verdict "$frames_share >= 0.99"))"
echo "CPU: ours / ffmpeg = $cpu_ratio (goal <= 0.7: $(verdict "$cpu_ratio <= 0.7"))"
echo "peak memory: ours / ffmpeg = $memory_ratio (goal <= 0.6: $(verdict "$memory_ratio <= 0.6"))"
taken_ffmpeg=$(($(frames ffmpeg) - ${dups:-0}))
echo "CPU per frame taken from the screen: ours $(calc "$(cpu ours) * 1000 / $(frames ours)" 1) ms," \
    "ffmpeg $( ((taken_ffmpeg > 0)) && calc "$(cpu ffmpeg) * 1000 / $taken_ffmpeg" 1 || echo '?') ms"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
