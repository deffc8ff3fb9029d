#!/usr/bin/env bash
# Records a 1920x1080 screen at 30 frames a second with a test picture (capture_scene show: a
# page of fine anti-aliased text under moving parts, and a code strip that carries the frame
# number; the scenes "moving", "meeting" and "shared" are described in CaptureScene.h), a tone
# in the speakers (440 Hz) and another in the microphone (880 Hz), with our capture back end
# (capture_bench) and with ffmpeg (x11grab, libx264, 4:2:0, a keyframe every 60 frames, no
# zero latency: its strong configuration). Each file is then scored against the test picture
# (capture_scene score): the distinct source frames it holds, the repeats, the largest run of
# missing frames and the fewest distinct frames in any second, PSNR-Y against the source frames
# over the whole screen, the page of text and the moving parts, SSIM-Y, how far the timestamps
# stray, and the stretches where either tone is missing. Prints one table with the CPU
# seconds, peak memory, bitrate, megabytes an hour and the time from the stop to the finished
# file.
#
# usage: tools/bench/capture-bench.sh [BUILD_DIR]     (default: build)
# environment:
#   SECONDS_TO_RECORD  length of each recording (default 60)
#   ROWS               "compare" (default): on each scene, ours with the product's default
#                      against ffmpeg veryfast (CRF 23 capped at 6000 kbit/s; on the moving
#                      scene also 6000 kbit/s constant), beside one busy core as well;
#                      "frontier": ours at ultrafast/superfast/veryfast, CRF 20/23/26 capped
#                      at 6000 kbit/s and 6000 kbit/s constant, on the meeting and the moving
#                      scene, quiet; or a list of rows, one per line:
#                      "NAME ours|ffmpeg PRESET RATE THREADS quiet|load SCENE" where RATE is
#                      kbit/s (constant bitrate) or crfN (quality N, capped at 6000 kbit/s),
#                      PRESET "default" the product's own settings, PRESET/la (ours) with
#                      lookahead and B-frames instead of zero latency
#   DESKTOP            "x11" (default): Xvfb and PulseAudio; "gnome": the real GNOME on Wayland
#                      of tests/env/with-gnome-wayland.sh (mutter headless, software
#                      rendering), ours through the portal's screen cast, the scene under
#                      Xwayland as most meeting clients run; rows of ours only (ffmpeg here
#                      grabs no Wayland screen), by default ours-default on the meeting and the
#                      moving scene. Adds the compositor's CPU seconds while recording and, for
#                      as long, while the scene alone is on the screen.
#   HOUR=1             the long run instead: one recording of the meeting scene, ours with the
#                      product's default, an hour unless SECONDS_TO_RECORD says otherwise,
#                      with a click every second in the speakers on the scene's clock. Prints
#                      the row (without PSNR: only the code strips are read), how far the sound
#                      lags the picture over the first and the last minute (the difference is
#                      the drift), and the recorder's resident memory each minute with its
#                      growth from the 5th minute to the end.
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
    if [[ "${DESKTOP:-x11}" == gnome ]]; then
        "$root/tests/env/with-gnome-wayland.sh" "$0" --inner "$build" "$work"
    else
        export VORNIC_XVFB_SCREEN=1920x1080x24
        "$root/tests/env/with-xvfb.sh" "$root/tests/env/with-pulse.sh" "$0" --inner "$build" "$work"
    fi
    exit
fi

# --- inside with-xvfb.sh and with-pulse.sh (DISPLAY and PULSE_SERVER are set), or inside
# with-gnome-wayland.sh (DISPLAY is Xwayland's, the sound server PipeWire's PulseAudio side).
gnome=0
[[ "${DESKTOP:-x11}" == gnome ]] && gnome=1
bench=$2/tools/bench/capture_bench
scene=$2/tools/bench/capture_scene
work=$3
hour=${HOUR:-0}
seconds=${SECONDS_TO_RECORD:-60}
((hour)) && seconds=${SECONDS_TO_RECORD:-3600}
frames_wanted=$((seconds * 30))

default_rows=compare
((gnome)) && default_rows=compositor
((hour)) && default_rows="ours-hour ours default 0 0 quiet meeting"
case "${ROWS:-$default_rows}" in
compositor)
    rows=$(for scene in meeting moving; do echo "ours-default ours default 0 0 quiet $scene"; done)
    ;;
compare)
    # ffmpeg veryfast is the goal: capped CRF 23 on every scene and, on the moving one, the
    # constant 6000 kbit/s of the old default as well.
    rows=$(for scene in meeting shared moving; do
        echo "ours-default ours default 0 0 quiet $scene"
        echo "ffmpeg-vf-crf23 ffmpeg veryfast crf23 2 quiet $scene"
    done
    echo "ffmpeg-vf-6M ffmpeg veryfast 6000 2 quiet moving"
    echo "ours-default ours default 0 0 load moving"
    echo "ffmpeg-vf-6M ffmpeg veryfast 6000 2 load moving")
    ;;
frontier)
    rows=$(for scene in meeting moving; do
        for preset in ultrafast superfast veryfast veryfast/la; do
            for rate in crf20 crf23 crf26 6000; do
                echo "${preset/\/la/-la}-$rate ours $preset $rate 2 quiet $scene"
            done
        done
    done)
    ;;
*) rows=${ROWS:-$default_rows} ;;
esac

if ((gnome)); then
    # The speakers and the microphone's feed, as with-pulse.sh makes them.
    pactl load-module module-null-sink sink_name=speakers \
        sink_properties=device.description=Speakers >/dev/null
    pactl load-module module-null-sink sink_name=mic_feed \
        sink_properties=device.description=MicFeed >/dev/null
    pactl load-module module-remap-source source_name=test_mic master=mic_feed.monitor >/dev/null
    pactl set-default-sink speakers
    pactl set-default-source test_mic
fi

# The compositor's CPU time so far, in seconds.
compositor_cpu() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$VORNIC_MUTTER_PID/stat"; }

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

# record NAME KIND PRESET RATE THREADS LOAD SCENE: one recording and its score, in $work/NAME.*
record() {
    local name=$1 kind=$2 preset=$3 rate=$4 threads=$5 load=$6 picture=$7
    name=$name-$picture-$load
    local clicks=()
    ((hour)) && clicks=(SCENE_TICKS=speakers)
    env "${clicks[@]}" "$scene" show "$picture" >"$work/$name.scene" 2>&1 &
    local scene_pid=$!
    pids+=("$scene_pid")
    local load_pid=
    # The scene sets its page first: the recording starts once the picture is on the screen.
    until grep -q showing "$work/$name.scene" 2>/dev/null; do
        kill -0 "$scene_pid" || return 1
        sleep 0.2
    done
    if [[ $load == load ]]; then
        # A meeting application beside us: one core kept busy all the time.
        sh -c 'while :; do :; done' &
        load_pid=$!
        pids+=("$load_pid")
    fi
    local timing=$work/$name.time
    local idle_cpu=- stream_cpu=- before
    if ((gnome)); then
        # What the compositor spends on the scene alone, for as long as the recording.
        before=$(compositor_cpu)
        sleep "$seconds"
        idle_cpu=$(calc "$(compositor_cpu) - $before")
        # Someone at the screen answers the portal's dialog: this monitor, Share.
        /usr/bin/python3 "$VORNIC_GNOME_DIALOG" share --timeout 60 >/dev/null &
        before=$(compositor_cpu)
    fi
    if ((hour)); then
        # The recorder's resident memory once a minute, while it records.
        (
            until pid=$(pgrep -n -f "capture_bench $work/$name.mp4"); do sleep 0.5; done
            minute=0
            while rss=$(ps -o rss= -p "$pid"); do
                echo "$minute $((rss / 1024))" >>"$work/$name.rss"
                minute=$((minute + 1))
                sleep 60
            done
        ) &
        pids+=($!)
    fi
    if [[ $kind == ours ]]; then
        local settings=()
        # PRESET/la: with lookahead and B-frames instead of zero latency.
        local latency=zl
        [[ $preset == */la ]] && latency=la
        [[ $preset != default ]] && settings=("${preset%/la}" "$rate" "$threads" "$latency")
        local source=x11
        ((gnome)) && source=portal
        CAPTURE_SOURCE=$source /usr/bin/time -v -o "$timing" "$bench" "$work/$name.mp4" \
            "$seconds" 1920 1080 30 "${settings[@]}" >"$work/$name.out" 2>&1
        stop_ms=$(sed -n 's/finished \([0-9]*\) ms after the stop/\1/p' "$work/$name.out")
    else
        # Constant bitrate with a 600 ms buffer (as x264enc's), or CRF capped at 6000 kbit/s
        # over a two-second buffer (its strong configuration); 4:2:0. Without zero latency,
        # which drops frames here.
        # Stopped like ours after the same time, by SIGINT (timeout), which ffmpeg takes as "q".
        local control
        if [[ $rate == crf* ]]; then
            control=(-crf "${rate#crf}" -maxrate 6000k -bufsize 12000k)
        else
            control=(-b:v "${rate}k" -maxrate "${rate}k" -bufsize "$((rate * 6 / 10))k")
        fi
        /usr/bin/time -v -o "$timing" timeout -s INT --foreground "$seconds" ffmpeg \
            -hide_banner -nostdin -v error \
            -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" \
            -f pulse -i speakers.monitor -f pulse -i test_mic \
            -filter_complex '[1:a][2:a]amix=inputs=2[a]' -map 0:v -map '[a]' \
            -c:v libx264 -preset "$preset" "${control[@]}" -g 60 -threads "$threads" -pix_fmt yuv420p -c:a aac -b:a 128k -y "$work/$name.mp4" \
            >"$work/$name.out" 2>&1 || true
        local wall
        wall=$(field "$timing" 'Elapsed (wall clock)' | awk -F: '{print ($1 * 60 + $2) * 1000}')
        stop_ms=$(calc "$wall - $seconds * 1000" 0)
    fi
    ((gnome)) && stream_cpu=$(calc "$(compositor_cpu) - $before")
    [[ -n $load_pid ]] && kill "$load_pid"
    kill "$scene_pid"
    wait "$scene_pid" || true
    local scoring=()
    ((hour)) && scoring=(SCORE_LIGHT=1 "SCORE_TICKS_AT=$(value "$work/$name.scene" ticks_at)")
    env "${scoring[@]}" SCORE_FRAMES="$work/$name.frames" "$scene" score "$work/$name.mp4" "$picture" \
        >"$work/$name.score" 2>/dev/null
    local cpu rss kbps mbph
    cpu=$(calc "$(field "$timing" 'User time') + $(field "$timing" 'System time')")
    rss=$(calc "$(field "$timing" 'Maximum resident set size') / 1024" 0)
    kbps=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 \
        "$work/$name.mp4")
    # The whole file (sound and boxes too), as it is uploaded and kept, scaled to an hour.
    mbph=$(calc "$(stat -c %s "$work/$name.mp4") / 1e6 * 3600 / $seconds" 0)
    local s=$work/$name.score
    printf "$format" "${1}" "$picture" "$load" "$(value "$s" distinct)" "$(value "$s" repeats)" \
        "$(calc "$(value "$s" distinct) * 100 / $frames_wanted" 1)" \
        "$(value "$s" maxgap)" "$(value "$s" worstsecond)" "$cpu" "$rss" \
        "$(value "$s" psnr)" "$(value "$s" psnr_text)" "$(value "$s" psnr_moving)" \
        "$(value "$s" ssim)" "$((kbps / 1000))" "$mbph" \
        "$(value "$s" audiogap_s)" "$(calc "$stop_ms / 1000" 1)" \
        "$(value "$work/$name.scene" skipped)" "$idle_cpu" "$stream_cpu" | tee -a "$work/table"
}

echo "$seconds s a row, $frames_wanted source frames; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
format='%-18s %-7s %-5s %6s %5s %6s %5s %4s %7s %5s %6s %6s %6s %6s %6s %6s %5s %5s %5s %6s %6s\n'
# "comp idle" and "comp rec": the compositor's CPU seconds with the scene alone and while
# recording (GNOME only).
printf "$format" row scene machine distinct repeat "dist%" maxgap "min/s" "CPU s" "MiB" \
    PSNR-Y text moving SSIM-Y kbit/s "MB/h" "gap s" "stop" "skip" "comp-i" "comp-r" |
    tee "$work/table"
while read -r name kind preset rate threads load picture; do
    [[ -z $name ]] && continue
    record "$name" "$kind" "$preset" "$rate" "$threads" "$load" "${picture:-moving}"
done <<<"$rows"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((hour)); then
    for score in "$work"/*.score; do
        name=$(basename "$score" .score)
        echo "$name: the sound behind the picture: $(value "$score" lag_first_ms) ms over the" \
            "first minute, $(value "$score" lag_last_ms) ms over the last, drift" \
            "$(value "$score" drift_ms) ms ($(value "$score" clicks) clicks, farthest" \
            "$(value "$score" lag_spread_ms) ms from their median); sound gaps" \
            "$(value "$score" audiogap_s) s in $(value "$score" audiogaps) stretches;" \
            "$(value "$score" unreadable) frames unreadable"
        rss=$work/$name.rss
        if [[ -s $rss ]]; then
            echo "$name: resident MiB by minute: $(awk '{printf "%s ", $2}' "$rss")"
            # The last minute's sample falls into the stop (the file is rewritten then).
            last=$((seconds / 60 - 1))
            from=$(awk '$1 == 5 {print $2}' "$rss")
            to=$(awk -v m="$last" '$1 == m {print $2}' "$rss")
            [[ -n $from && -n $to ]] &&
                echo "$name: growth from the 5th minute to the ${last}th: $((to - from)) MiB"
        fi
    done
fi
echo "x264 settings as written into the files:"
for file in "$work"/*.mp4; do
    echo "  $(basename "$file"): $(strings "$file" | grep -m1 -o 'options: .*' | cut -c1-400)"
done

# Ours against ffmpeg where both were measured on the same scene in the same conditions.
while read -r picture load; do
    ours=$(awk -v p="$picture" -v l="$load" '$1 ~ /^ours-/ && $2 == p && $3 == l' "$work/table" |
        head -n1)
    theirs=$(awk -v p="$picture" -v l="$load" '$1 ~ /^ffmpeg-vf/ && $2 == p && $3 == l' \
        "$work/table" | head -n1)
    [[ -z $ours || -z $theirs ]] && continue
    set -- $ours
    o_dist=$4 o_cpu=$9 o_text=${12} o_moving=${13} o_mb=${16}
    set -- $theirs
    echo "$picture $load against $1: CPU $(calc "$o_cpu / $9" 3)," \
        "PSNR-Y text $(calc "$o_text - ${12}" 2) dB, moving $(calc "$o_moving - ${13}" 2) dB," \
        "size $(calc "$o_mb / ${16}" 2), distinct frames" \
        "$(calc "$o_dist * 100 / $frames_wanted" 1)% vs $(calc "$4 * 100 / $frames_wanted" 1)%"
done < <(awk 'NR > 1 {print $2, $3}' "$work/table" | sort -u)
