#!/usr/bin/env bash
# Starts the Standalone in a fresh HOME holding a settings file nested 25,000 deep and, unless the
# third argument is "settings-only", a preset nested 100,000 deep in the legacy preset folder; and once
# in an empty HOME. Each run must open its window and keep running; the hostile run must print the
# settings file's refusal, and its status banner strip must differ from the empty run's (the banner
# names the refused file there). Pictures of both windows go into the artefacts folder.
set -u
app=$1
artefacts=$2
mode=${3:-all}
mkdir -p "$artefacts"

# Runs the Standalone with HOME=$1 on a virtual display, saves its window to $2, prints the window's
# size and the application's output.
run() {
    HOME="$1" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
        app=$1; out=$2
        "$app" >"$HOME/app.log" 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 1 100); do
            window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
            [ -n "$window" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$window" ]; then
            echo "no window"
            kill "$pid" 2>/dev/null
            exit 1
        fi
        sleep 3 # the first paints, and the start-up task
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "exited after opening its window"
            exit 1
        fi
        eval "$(xdotool getwindowgeometry --shell "$window")"
        echo "window ${WIDTH} x ${HEIGHT}"
        import -window "$window" "$out"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        exit 0
    ' _ "$app" "$2"
    echo "--- application output:"
    cat "$1/app.log"
}

status=0
clean=$(mktemp -d)
hostile=$(mktemp -d)
trap 'rm -rf "$clean" "$hostile"' EXIT

folder="$hostile/.config/MIRQ AUDIO/CQ-7"
mkdir -p "$folder/Presets"
python3 -c 'import sys; sys.stdout.write("<a>" * 25000 + "</a>" * 25000)' >"$folder/UserSettings.xml"
if [ "$mode" != "settings-only" ]; then
    python3 -c 'import sys; sys.stdout.write("[" * 100000 + "]" * 100000)' >"$folder/Presets/Nested.json"
fi

clean_out="$artefacts/standalone-clean-home-$mode.png"
hostile_out="$artefacts/standalone-hostile-home-$mode.png"
rm -f "$clean_out" "$hostile_out"
run "$clean" "$clean_out" >"$clean/run.log" 2>&1
run "$hostile" "$hostile_out" >"$hostile/run.log" 2>&1
cat "$hostile/run.log"

for log in "$clean/run.log" "$hostile/run.log"; do
    if ! grep -q '^window ' "$log" || grep -q -i -E 'assertion|segmentation|abort|AddressSanitizer' "$log"; then
        echo "FAILED: a Standalone did not open its window or reported a failure ($log):"
        cat "$log"
        status=1
    fi
done
if ! grep -q 'CQ7 settings: UserSettings.xml ' "$hostile/run.log"; then
    echo "FAILED: no refusal line for the nested settings file"
    status=1
fi

# The banner strip: logical (260, 638) 1000 x 18 of the editor, which sits at the bottom of the
# window with one border all round.
if [ $status -eq 0 ]; then
    read -r width height <<<"$(sed -n 's/^window \([0-9]*\) x \([0-9]*\)$/\1 \2/p' "$hostile/run.log")"
    border=$(((width - 1280) / 2))
    top=$((height - 720 - border))
    crop="1000x18+$((border + 260))+$((top + 638))"
    convert "$clean_out" -crop "$crop" +repage "$clean/strip.png"
    convert "$hostile_out" -crop "$crop" +repage "$hostile/strip.png"
    changed=$(compare -metric AE "$clean/strip.png" "$hostile/strip.png" null: 2>&1 | awk '{ printf "%d", $1 }')
    if ! [[ "$changed" =~ ^[0-9]+$ ]] || [ "$changed" -lt 2000 ]; then
        echo "FAILED: the banner strip shows no message (${changed:-no} pixels differ from the clean start)"
        status=1
    else
        echo "banner strip: $changed pixels differ from the clean start: $hostile_out"
    fi
fi
exit $status
