#!/bin/sh
# Makes this Quillmarsh installation appear in the desktop's menu for the
# current user: the desktop entry goes to $XDG_DATA_HOME/applications (else
# ~/.local/share/applications), pointing at this folder's program, and the
# icons to the hicolor theme beside it. Run it again after moving the folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
id=app.quillmarsh.Quillmarsh
case $here in
  *[\"\`\$\\%]* | *'
'*) echo "install-desktop-entry: the folder's path holds a character a desktop entry cannot name: $here" >&2; exit 1 ;;
esac
data=${XDG_DATA_HOME:-}
case $data in /*) ;; *) data=$HOME/.local/share ;; esac

mkdir -p "$data/applications"
program="$here/bin/quillmarsh"
awk -v exec="Exec=\"$program\"" -v tryexec="TryExec=$program" \
  '/^Exec=/ { print exec; next } /^TryExec=/ { print tryexec; next } { print }' \
  "$here/share/applications/$id.desktop" > "$data/applications/$id.desktop.new"
mv "$data/applications/$id.desktop.new" "$data/applications/$id.desktop"

for entry in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png; do
  size=${entry%%:*}
  mkdir -p "$data/icons/hicolor/$size/apps"
  cp "$here/icons/${entry#*:}" "$data/icons/hicolor/$size/apps/$id.png"
done
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$data/applications" >/dev/null 2>&1 || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$data/icons/hicolor" >/dev/null 2>&1 || true
fi
echo "Installed $data/applications/$id.desktop"
