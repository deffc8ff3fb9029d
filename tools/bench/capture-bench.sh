#!/usr/bin/env bash
# Records a 1920x1080 screen at 30 frames a second with a moving test picture (capture_scene
# show: a page of text, a scrolling panel, a moving blob and a code strip that carries the frame
# number), a tone in the speakers (440 Hz) and another in the microphone (880 Hz), with our
# capture back end (capture_bench) and with ffmpeg (x11grab, libx264) on the same encoder
# settings: preset, constant bitrate (the same VBV buffer), 4:2:0, threads, zero latency, a
# keyframe every 60 frames. Each file is then scored against the test picture (capture_scene
# score): the distinct source frames it holds, the repeats, the largest run of missing frames
# and the fewest distinct frames in any second, PSNR-Y and SSIM-Y against the source frames, how
# far the timestamps stray, and the stretches where either tone is missing. Prints one table
# with the CPU seconds, peak memory, bitrate and the time from the stop to the finished file.
#
# usage: tools/bench/capture-bench.sh [BUILD_DIR]     (default: build)
# environment:
#   SECONDS_TO_RECORD  length of each recording (default 60)
#   ROWS               "compare" (default): ours with the product's default against ffmpeg
#                      veryfast at the same bitrate and threads, quiet and beside one busy
#                      core, and ffmpeg with our very settings (quiet);
#                      "frontier": ours at ultrafast/superfast/veryfast, 4/6/8 Mbit/s, one and
#                      two threads, quiet and loaded; or a list of rows, one per line:
#                      "NAME ours|ffmpeg PRESET KBITS THREADS quiet|load" (PRESET "default":
#                      the product's own settings)
#   KEEP_FILES=1       keep the recordings and logs (their folder is printed)
#   BENCH_DIR          where the files go (default /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    cmake --build "$build" --target capture_bench capture_scene >/dev/null  # not in the default build
    work=$(mktemp -d "${BENCH_DIR:-/tmp}/vornic-capture-bench.XXXXXX")
    if [[ "${KEEP_FILES:-0}" == 1 ]]; then
        echo "files kept in $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
    export VORNIC_XVFB_SCREEN=1920x1080x24
    "$root/tests/env/with-xvfb.sh" "$root/tests/env/with-pulse.sh" "$0" --inner "$build" "$work"
    exit
fi

# --- inside with-xvfb.sh and with-pulse.sh: DISPLAY and PULSE_SERVER are set.
bench=$2/tools/bench/capture_bench
scene=$2/tools/bench/capture_scene
work=$3
seconds=${SECONDS_TO_RECORD:-60}
frames_wanted=$((seconds * 30))

case "${ROWS:-compare}" in
compare)
    # The product's default is ultrafast, 6000 kbit/s, two threads (VideoEncoding.h): ffmpeg
    # veryfast at the same bitrate and threads is the goal; ffmpeg with our very settings shows
    # what the rest of the pipeline costs.
    rows="ours-default ours default 0 0 quiet
ffmpeg-veryfast ffmpeg veryfast 6000 2 quiet
ffmpeg-ultrafast ffmpeg ultrafast 6000 2 quiet
ours-default ours default 0 0 load
ffmpeg-veryfast ffmpeg veryfast 6000 2 load"
    ;;
frontier)
    rows=$(for load in quiet load; do
        for threads in 1 2; do
            for preset in ultrafast superfast veryfast; do
                for kbits in 4000 6000 8000; do
                    echo "$preset-${kbits%000}M-${threads}t ours $preset $kbits $threads $load"
                done
            done
        done
    done)
    ;;
*) rows=$ROWS ;;
esac

pids=()
stop_all() { ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap stop_all EXIT
trap 'exit 1' INT TERM
for tone in "440 speakers" "880 mic_feed"; do
    set -- $tone
    gst-launch-1.0 -q audiotestsrc is-live=true volume=0.3 freq="$1" ! pulsesink device="$2" \
        >/dev/null 2>&1 &
    pids+=($!)
done
sleep 1

calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
field() { grep -F "$2" "$1" | awk -F': ' '{print $2}'; }
value() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1"; }

# record NAME KIND PRESET KBITS THREADS LOAD: one recording and its score, in $work/NAME.*
record() {
    local name=$1 kind=$2 preset=$3 kbits=$4 threads=$5 load=$6
    "$scene" show >"$work/$name.scene" 2>&1 &
    local scene_pid=$!
    pids+=("$scene_pid")
    local load_pid=
    sleep 1
    if [[ $load == load ]]; then
        # A meeting application beside us: one core kept busy all the time.
        sh -c 'while :; do :; done' &
        load_pid=$!
        pids+=("$load_pid")
    fi
    local timing=$work/$name.time
    if [[ $kind == ours ]]; then
        local settings=()
        [[ $preset != default ]] && settings=("$preset" "$kbits" "$threads")
        /usr/bin/time -v -o "$timing" "$bench" "$work/$name.mp4" "$seconds" 1920 1080 30 \
            "${settings[@]}" >"$work/$name.out" 2>&1
        stop_ms=$(sed -n 's/finished \([0-9]*\) ms after the stop/\1/p' "$work/$name.out")
    else
        # The same encoding as ours: constant bitrate with a 600 ms buffer (x264enc's), 4:2:0.
        # Stopped like ours after the same time, by SIGINT (timeout), which ffmpeg takes as "q".
        /usr/bin/time -v -o "$timing" timeout -s INT --foreground "$seconds" ffmpeg \
            -hide_banner -nostdin -v error \
            -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" \
            -f pulse -i speakers.monitor -f pulse -i test_mic \
            -filter_complex '[1:a][2:a]amix=inputs=2[a]' -map 0:v -map '[a]' \
            -c:v libx264 -preset "$preset" -tune zerolatency -b:v "${kbits}k" \
            -maxrate "${kbits}k" -bufsize "$((kbits * 6 / 10))k" -g 60 -threads "$threads" \
            -pix_fmt yuv420p -c:a aac -b:a 128k -y "$work/$name.mp4" \
            >"$work/$name.out" 2>&1 || true
        local wall
        wall=$(field "$timing" 'Elapsed (wall clock)' | awk -F: '{print ($1 * 60 + $2) * 1000}')
        stop_ms=$(calc "$wall - $seconds * 1000" 0)
    fi
    [[ -n $load_pid ]] && kill "$load_pid"
    kill "$scene_pid"
    wait "$scene_pid" || true
    SCORE_FRAMES="$work/$name.frames" "$scene" score "$work/$name.mp4" >"$work/$name.score"
    local cpu rss kbps
    cpu=$(calc "$(field "$timing" 'User time') + $(field "$timing" 'System time')")
    rss=$(calc "$(field "$timing" 'Maximum resident set size') / 1024" 0)
    kbps=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 \
        "$work/$name.mp4")
    local s=$work/$name.score
    printf '%-22s %-5s %6s %5s %6s %5s %4s %7s %6s %6s %7s %7s %6s %6s %6s\n' \
        "$name" "$load" "$(value "$s" distinct)" "$(value "$s" repeats)" \
        "$(calc "$(value "$s" distinct) * 100 / $frames_wanted" 1)" \
        "$(value "$s" maxgap)" "$(value "$s" worstsecond)" "$cpu" "$rss" \
        "$(value "$s" psnr)" "$(value "$s" ssim)" "$((kbps / 1000))" \
        "$(value "$s" audiogap_s)" "$(calc "$stop_ms / 1000" 1)" \
        "$(value "$work/$name.scene" skipped)" | tee -a "$work/table"
}

echo "$seconds s a row, $frames_wanted source frames; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %-5s %6s %5s %6s %5s %4s %7s %6s %6s %7s %7s %6s %6s %6s\n' row machine distinct \
    repeat "dist%" maxgap "min/s" "CPU s" "MiB" PSNR-Y SSIM-Y kbit/s "gap s" "stop s" \
    "src-skip" | tee "$work/table"
while read -r name kind preset kbits threads load; do
    [[ -z $name ]] && continue
    record "$name" "$kind" "$preset" "$kbits" "$threads" "$load"
done <<<"$rows"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "x264 settings as written into the files:"
for file in "$work"/*.mp4; do
    echo "  $(basename "$file"): $(strings "$file" | grep -m1 -o 'options: .*' | cut -c1-400)"
done

# Ours against ffmpeg where both were measured in the same conditions.
for load in quiet load; do
    ours=$(awk -v l=$load '$1 ~ /^ours-/ && $2 == l' "$work/table" | head -n1)
    theirs=$(awk -v l=$load '$1 ~ /^ffmpeg-veryfast/ && $2 == l' "$work/table" | head -n1)
    [[ -z $ours || -z $theirs ]] && continue
    set -- $ours
    o_dist=$3 o_cpu=$8 o_mib=$9 o_psnr=${10}
    set -- $theirs
    echo "$load: ours/ffmpeg CPU $(calc "$o_cpu / $8" 3), memory $(calc "$o_mib / $9" 3)," \
        "PSNR-Y difference $(calc "$o_psnr - ${10}" 2) dB, distinct frames" \
        "$(calc "$o_dist * 100 / $frames_wanted" 1)% vs $(calc "$3 * 100 / $frames_wanted" 1)%"
done
