#!/usr/bin/env bash
# An ARM build's help window on Xvfb, its module loaded by the ARM program
# under qemu-user: the 13 lines and two frames pixel for pixel, 570 x 400
# under a window manager, and each line's stretch within 1 pixel of this
# machine's own build's window (both shot here, under openbox).
# Usage: help_window.sh HELP_WINDOW_TEST HELP_LAYOUT_TEST ARM_PROGRAM EMULATOR SCRATCH_DIR
set -uo pipefail
window_test=$1 layout_test=$2 arm_program=$3 emulator=$4 scratch=$5
rm -rf "$scratch" && mkdir -p "$scratch"
status=0
run() { echo "--- $*"; "$@" >"$scratch/last.log" 2>&1 || { status=1; cat "$scratch/last.log"; }; tail -n 1 "$scratch/last.log"; }

run env PELVAN_SCREENSHOT_PATH="$scratch/native.png" "$window_test" --gtest_filter='HelpWindowUnderManager.*'
arm=(PELVAN_OUTPUT_PROGRAM="$arm_program" PELVAN_PROGRAM_EMULATOR="$emulator")
run env "${arm[@]}" PELVAN_SCREENSHOT_PATH="$scratch/arm.png" "$window_test" \
  --gtest_filter='HelpWindow.IsFoundByTitleAndClassAt570By400:HelpWindow.ShowsTheThirteenLinesAndTwoFramesPixelForPixel:HelpWindowUnderManager.*'
run env "${arm[@]}" PELVAN_LAYOUT_REFERENCE="$scratch/native.png" PELVAN_LAYOUT_TOLERANCE=1 "$layout_test"
exit $status
