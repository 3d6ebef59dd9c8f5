#!/usr/bin/env bash
# Builds the release form of Quillmarsh (for publishers):
#   OUT/Quillmarsh/                       the installation folder: bin/quillmarsh,
#                                         lib/libonnxruntime.so and
#                                         lib/quillmarsh-deferred.so (loaded on first use),
#                                         lib/web-process/quillmarsh-page.so (the page's channel),
#                                         Resources/resources, icons/, the desktop
#                                         entry and install-desktop-entry.sh
#   OUT/app/vVERSION/Quillmarsh_VERSION_linux-x86_64.tar.gz(.minisig)
#                                         the release archive and its signature
#   OUT/latest/app.json                   the update feed naming that release
# OUT mirrors the release server: publish app/ and latest/ at BASE_URL.
#
#   scripts/package.sh --key SECRET_KEY [--out DIR] [--build DIR] [--program FILE]
#                      [--base-url URL] [--notes TEXT_OR_JSON_OBJECT]
#
# SECRET_KEY is a minisign secret key (minisign -G); the program's public key
# setting must hold the Base64 of its public half. The version is the one the
# program carries. --notes is a text, or a JSON object from language code to text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out=""
program=""
key=""
base_url=https://releases.quillmarsh.app
notes=""
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --base-url) base_url=${2%/}; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    *) echo "package: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ -n $key ]] || { echo "package: --key SECRET_KEY (a minisign secret key) is required" >&2; exit 2; }
[[ -f $key ]] || { echo "package: no such key file: $key" >&2; exit 2; }
out=${out:-$build/package}
program=${program:-$build/quillmarsh}
[[ -x $program ]] || { echo "package: no program at $program (build first: scripts/build.sh)" >&2; exit 2; }
module=$build/quillmarsh-deferred.so
[[ -f $module ]] || { echo "package: no library module at $module (build first: scripts/build.sh)" >&2; exit 2; }
page_module=$build/web-process/quillmarsh-page.so
[[ -f $page_module ]] || { echo "package: no web-process module at $page_module (build first: scripts/build.sh)" >&2; exit 2; }
[[ -d $build/resources ]] || { echo "package: no resources at $build/resources" >&2; exit 2; }
[[ $base_url == https://* ]] || { echo "package: --base-url must be an https address" >&2; exit 2; }

# The version record the program reads its version from.
version=$(grep -a -o -m1 'QUILLMARSH_VERSION=[0-9][0-9.]*' "$program" | head -n1 | cut -d= -f2)
[[ -n $version ]] || { echo "package: cannot read the version of $program" >&2; exit 2; }
platform=linux-x86_64
python=/usr/bin/python3  # Debian's, with GdkPixbuf
[[ -x $python ]] || python=python3
notes=${notes:-Quillmarsh $version}

install=$out/Quillmarsh
rm -rf "$install"
mkdir -p "$install/bin" "$install/lib/web-process" "$install/Resources" "$install/share/applications"
if command -v strip >/dev/null; then
  strip --strip-debug -o "$install/bin/quillmarsh" "$program" && chmod 0755 "$install/bin/quillmarsh"
  strip --strip-debug -o "$install/lib/quillmarsh-deferred.so" "$module" && chmod 0644 "$install/lib/quillmarsh-deferred.so"
  strip --strip-debug -o "$install/lib/web-process/quillmarsh-page.so" "$page_module" &&
    chmod 0644 "$install/lib/web-process/quillmarsh-page.so"
else
  install -m 0755 "$program" "$install/bin/quillmarsh"
  install -m 0644 "$module" "$install/lib/"
  install -m 0644 "$page_module" "$install/lib/web-process/"
fi
cp -R "$build/resources" "$install/Resources/resources"
ort_dir=$(sed -n 's/^QM_ORT_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[[ -f $ort_dir/lib/libonnxruntime.so ]] || { echo "package: no onnxruntime library in the build's QM_ORT_DIR" >&2; exit 2; }
install -m 0644 "$ort_dir/lib/libonnxruntime.so" "$install/lib/"
[[ -f $ort_dir/LICENSE ]] && install -m 0644 "$ort_dir/LICENSE" "$install/lib/onnxruntime.LICENSE"
"$python" "$root/scripts/package/make_icons.py" "$root/frontend/public/icon.png" "$install/icons"
install -m 0644 "$root/scripts/package/app.quillmarsh.Quillmarsh.desktop" "$install/share/applications/"
install -m 0755 "$root/scripts/package/install-desktop-entry.sh" "$install/"

name=Quillmarsh_${version}_$platform.tar.gz
release=$out/app/v$version
mkdir -p "$release" "$out/latest"
tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$release/$name" -C "$out" Quillmarsh
rm -f "$release/$name.minisig"
minisign -S -s "$key" -m "$release/$name" -x "$release/$name.minisig" \
  -t "Quillmarsh $version $platform" >/dev/null

"$python" - "$out/latest/app.json" "$version" "$notes" "$base_url/app/v$version/$name" "$release/$name.minisig" <<'PY'
import base64, datetime, json, sys
feed, version, notes, url, signature = sys.argv[1:6]
try:
    parsed = json.loads(notes)
    notes = parsed if isinstance(parsed, dict) else notes
except ValueError:
    pass
document = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {
        "url": url,
        "signature": base64.b64encode(open(signature, "rb").read()).decode(),
    }},
}
with open(feed, "w") as f:
    json.dump(document, f, indent=2, ensure_ascii=False)
    f.write("\n")
PY
echo "package: Quillmarsh $version in $install, $release/$name, $out/latest/app.json"
