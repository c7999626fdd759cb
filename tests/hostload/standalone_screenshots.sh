#!/usr/bin/env bash
# Opens the Standalone on a large virtual display with the UI scale set to 100 %, then 150 %, saves a
# picture of its whole window for each into the artefacts folder, and checks that the editor below the
# window's "Options" bar measures 1280 x 720 and 1920 x 1080 (the window adds only its own frame). Then
# clicks the account avatar (logical 1256, 16) and saves a picture with the account dialog open, which
# must differ from the first by at least the dialog's card, closes it with its "Close" button (logical
# 818, 435), clicks MENU where the editor's header keeps it (logical 922, 16) and saves a picture with
# the settings call-out open, which must differ from the first by at least the call-out's area. A
# press on the empty main area (logical 640, 400) closes the call-out; the AI tab (logical 502, 16)
# then shows the prompt panel, saved as a picture that must differ from the first by at least most of
# the panel's card.
set -u
app=$1
artefacts=$2
mkdir -p "$artefacts"

status=0

# expect_change FIRST PICTURE W H SCALE WHAT DONE: PICTURE differs from FIRST in at least W x H logical
# pixels at SCALE percent.
expect_change() {
    local first=$1 picture=$2 w=$3 h=$4 scale=$5 what=$6 done=$7 changed least
    changed=$(compare -metric AE "$first" "$picture" null: 2>&1 | awk '{ printf "%d", $1 }')
    least=$((w * h * scale / 100 * scale / 100))
    if [ ! -s "$picture" ] || ! [[ "$changed" =~ ^[0-9]+$ ]] || [ "$changed" -lt "$least" ]; then
        echo "UI scale $scale %: $what changed ${changed:-no} pixels, expected at least $least"
        status=1
    else
        echo "UI scale $scale %: $done ($changed pixels changed): $picture"
    fi
}

for scale in 100 150; do
    home=$(mktemp -d)
    settings="$home/.config/MIRQ AUDIO/CQ-7"
    mkdir -p "$settings"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<CQ7USER UiScale="%s"/>\n' "$scale" >"$settings/UserSettings.xml"
    out="$artefacts/standalone-$scale.png"
    menu_out="$artefacts/standalone-$scale-menu.png"
    account_out="$artefacts/standalone-$scale-account.png"
    ai_out="$artefacts/standalone-$scale-ai.png"
    rm -f "$out" "$menu_out" "$account_out" "$ai_out"

    HOME="$home" xvfb-run -a -s "-screen 0 2560x1440x24" bash -c '
        app=$1; out=$2; menu_out=$3; scale=$4; account_out=$5; ai_out=$6
        "$app" >/dev/null 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 1 100); do
            window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
            [ -n "$window" ] && break
            sleep 0.1
        done
        if [ -z "$window" ]; then
            echo "no window"
            kill "$pid" 2>/dev/null
            exit 1
        fi
        sleep 2 # the first paints
        eval "$(xdotool getwindowgeometry --shell "$window")"
        echo "window ${WIDTH} x ${HEIGHT}"
        import -window "$window" "$out"
        # MENU: the editor sits centred below the bar of the window, with one border all round.
        border=$(((WIDTH - 1280 * scale / 100) / 2))
        top=$((HEIGHT - 720 * scale / 100 - border))
        click() {
            xdotool mousemove --window "$window" $((border + $1 * scale / 100)) $((top + $2 * scale / 100)) click 1
            sleep 1
        }
        click 1256 16
        import -window "$window" "$account_out"
        click 818 435
        xdotool mousemove --window "$window" $((border + 922 * scale / 100)) $((top + 16 * scale / 100)) click 1
        sleep 1
        import -window "$window" "$menu_out"
        click 640 400
        click 502 16
        import -window "$window" "$ai_out"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        exit 0
    ' _ "$app" "$out" "$menu_out" "$scale" "$account_out" "$ai_out" >"$home/run.log" 2>&1
    cat "$home/run.log"

    geometry=$(sed -n 's/^window \([0-9]*\) x \([0-9]*\)$/\1 \2/p' "$home/run.log")
    rm -rf "$home"
    if [ -z "$geometry" ] || [ ! -s "$out" ]; then
        echo "UI scale $scale %: no window or no picture"
        status=1
        continue
    fi
    read -r width height <<<"$geometry"
    want_w=$((1280 * scale / 100))
    want_h=$((720 * scale / 100))
    # The frame: the same border on every side, and the title bar with "Options" above the editor.
    border=$(((width - want_w) / 2))
    title=$((height - want_h - 2 * border))
    if [ $((width - want_w)) -lt 0 ] || [ $border -gt 8 ] || [ $title -lt 20 ] || [ $title -gt 40 ]; then
        echo "UI scale $scale %: window $width x $height does not hold a $want_w x $want_h editor below its bar"
        status=1
    else
        echo "UI scale $scale %: editor $want_w x $want_h below a $title px bar (border $border px): $out"
    fi
    # The account dialog's card (460 x 210) at least, over the dimmed editor; the call-out's 220 x 372
    # logical pixels (less its rounded corners and see-through frame); the prompt panel's card, which
    # fills the main area (about 1000 x 600).
    expect_change "$out" "$account_out" 460 210 "$scale" "a click on the avatar" "the avatar opened the account dialog"
    expect_change "$out" "$menu_out" 220 300 "$scale" "a click on MENU" "MENU opened the settings call-out"
    expect_change "$out" "$ai_out" 800 400 "$scale" "a click on the AI tab" "the AI tab showed the prompt panel"
done
exit $status
