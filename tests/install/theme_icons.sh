# The icons the packages put in the hicolor theme, for the checks of the
# installed tree and the .deb (sourced): every icon at every size the theme's
# folders name, and each as scalable SVG.
theme_icon_names="pelvan-output pelvan-output-all-off pelvan-output-red pelvan-output-yellow pelvan-output-green pelvan-output-buzzer"
theme_icon_sizes="16 22 24 32 48 64 128 256"

# theme_icon_files: their paths under the prefix, one a line.
theme_icon_files() {
  local icon size
  for icon in $theme_icon_names; do
    for size in $theme_icon_sizes; do echo "share/icons/hicolor/${size}x$size/apps/$icon.png"; done
    echo "share/icons/hicolor/scalable/apps/$icon.svg"
  done
}
