#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# check_package.sh BUILD CORPUS SCRATCH: builds the Debian package of BUILD,
# checks it with lintian, unpacks it into a scratch root (as dpkg would lay
# it out, nothing installed on this system) and runs the desktop's
# validators and programs on what was installed there.
set -u
build=$1 corpus=$2 scratch=$3
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/package" "$scratch/home" "$scratch/work"
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
deb=$(ls "$scratch"/package/vexmora_*.deb)
echo "package: $(basename "$deb")"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v "^running with root\|^N:" || true
lintian --fail-on error --tag-display-limit 0 "$deb" >/dev/null 2>&1 || fail "lintian found errors"
# Built with Debian's hardening flags, as lintian's most pedantic reading
# of the binaries shows.
hardening=$(lintian -I --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep -- " hardening-")
[ -z "$hardening" ] || fail "binaries built without Debian's hardening flags: $hardening"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAILED: dpkg-deb -x"; exit 1; }
share=$root/usr/share

echo "== desktop-file-validate"
out=$(desktop-file-validate "$share/applications/io.github.vexmora.Vexmora.desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"

echo "== appstreamcli validate"
appstreamcli validate --no-net "$share/metainfo/io.github.vexmora.Vexmora.metainfo.xml" ||
  fail "appstreamcli validate"

# The store offers Vexmora for the types the menu entry opens, at the
# package's version.
desktop_types=$(sed -n 's/^MimeType=//p' "$share/applications/io.github.vexmora.Vexmora.desktop" | tr ';' '\n' |
  sed '/^$/d' | sort)
metainfo=$share/metainfo/io.github.vexmora.Vexmora.metainfo.xml
metainfo_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$metainfo" | sort)
[ -n "$desktop_types" ] && [ "$desktop_types" = "$metainfo_types" ] ||
  fail "the desktop file opens [$desktop_types], the metainfo provides [$metainfo_types]"
# Only what is Vexmora's own: Debian's mailcap entries are made from the
# same line, so a type claimed here would also open in the converter there.
[ "$(echo $desktop_types)" = "image/jxr image/vnd.ms-photo" ] ||
  fail "the desktop file claims [$desktop_types], not only the JPEG XR type and its alias"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "qt6-qpa-plugins" <<<"$depends" || fail "the package does not depend on Qt's platform plugins: $depends"
# libjxl and libavif are opened when first used: dpkg-shlibdeps does not see them.
for library in libjxl libavif; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library, which it opens: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

echo "== mandoc -T lint"
for page in "$share"/man/man1/*.1.gz; do
  echo "$(basename "$page")"
  mandoc -T lint -W style "$page" || fail "mandoc: $page"
done
[ "$(ls "$share"/man/man1/*.1.gz | wc -l)" -eq 3 ] || fail "not three man pages"

echo "== MIME type"
# The scratch root's files first, as if installed; GIO lists only
# applications whose program is on the path.
export XDG_DATA_HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home XDG_DATA_DIRS=$share:/usr/share
export PATH=$root/usr/bin:$PATH
# What the shared-mime-info and desktop-file-utils triggers do when the
# package is installed.
update-mime-database "$share/mime" || fail "update-mime-database"
update-desktop-database "$share/applications" || fail "update-desktop-database"
work=$scratch/work
printf 'II\xbc\x01' >"$work/x.jxr"
head -c 64 /dev/zero >"$work/y.WDP"
head -c 64 /dev/zero >"$work/z.Hdp"
# xdg-mime asks GIO on GNOME, Xfce and the like, shared-mime-info's
# database through mimetype(1) elsewhere.
for desktop in GNOME generic; do
  got=$(env -u DESKTOP_SESSION XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$work/x.jxr")
  echo "xdg-mime query filetype x.jxr ($desktop): $got"
  [ "$got" = image/vnd.ms-photo ] || fail "xdg-mime says $got on $desktop"
done
# GIO's fast detection goes by the name alone: these two hold only zeros.
for name in x.jxr y.WDP z.Hdp; do
  got=$(gio info -a standard::fast-content-type "$work/$name" | sed -n 's/.*fast-content-type: //p')
  echo "gio fast content type of $name: $got"
  [ "$got" = image/vnd.ms-photo ] || fail "gio says $got for $name"
done
grep -qx "image/jxr image/vnd.ms-photo" "$share/mime/aliases" || fail "image/jxr is no alias of image/vnd.ms-photo"
gio mime image/vnd.ms-photo | tee "$scratch/gio-mime"
grep -q "io.github.vexmora.Vexmora.desktop" "$scratch/gio-mime" || fail "gio mime lists no Vexmora"
# Installing Vexmora leaves the openers of other types as they were.
for type in image/bmp image/tiff; do
  ! gio mime "$type" 2>&1 | grep -q vexmora || fail "Vexmora offers itself to open $type"
done

echo "== Convert to HD Photo"
action=/usr/libexec/vexmora/convert-to-hd-photo
[ -x "$root$action" ] || fail "no $action"
for entry in kio/servicemenus/vexmora-convert-to-hd-photo.desktop nemo/actions/vexmora-convert-to-hd-photo.nemo_action; do
  echo "$entry: $(grep '^Exec=' "$share/$entry")"
  grep -qx "Exec=$action %F" "$share/$entry" || fail "$entry does not run $action on the selection"
  grep -Eq '^Mime[Tt]ypes?=image/tiff;image/bmp;$' "$share/$entry" || fail "$entry is not offered for TIFF and BMP"
  grep -qx "Name=Convert to HD Photo" "$share/$entry" || fail "$entry is not named Convert to HD Photo"
done
nautilus=$share/nautilus-python/extensions/vexmora_convert_to_hd_photo.py
grep -qx "ACTION = \"$action\"" "$nautilus" || fail "the Nautilus extension does not run $action"

echo "== thumbnailer"
entry=$share/thumbnailers/vexmora.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$entry")
echo "Exec=$exec_line"
# TryExec and Exec name a program on the path: the installed one.
made=0
[ -f "$corpus/MANIFEST.tsv" ] || echo "no shared corpus: the previews are not checked"
[ -f "$corpus/MANIFEST.tsv" ] && while IFS=$'\t' read -r file expected; do
  output=$work/$(basename "$file").png
  command=()
  for word in $exec_line; do
    case $word in
      %s) command+=(128) ;;
      %i) command+=("$corpus/$file") ;;
      %o) command+=("$output") ;;
      *) command+=("$word") ;;
    esac
  done
  "${command[@]}" 2>/dev/null
  code=$?
  if [ "$expected" = decodable ]; then
    [ $code -eq 0 ] && file -b "$output" | grep -q "^PNG image data" || fail "no PNG preview for $file ($code)"
    made=$((made + 1))
  elif [ $code -ne 1 ] || [ -e "$output" ]; then
    fail "$file gave exit status $code or a preview"
  fi
done < <(awk -F'\t' '$1 ~ /\.(jxr|wdp|hdp)$/ && ($5 == "decodable" || $5 == "reject") {print $1 "\t" $5}' \
  "$corpus/MANIFEST.tsv")
echo "previews of $made decodable HD Photo files; none for the malformed ones"

echo "== tumbler"
# As Xfce asks for previews: tumbler, started by the session bus, runs the
# installed thumbnailer through its entry and reads the preview back
# through the temporary file it created and keeps open.
tumblerd=$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -1)
if [ -n "$tumblerd" ] && command -v dbus-run-session >/dev/null && [ -f "$corpus/MANIFEST.tsv" ]; then
  cat >"$scratch/tumbler.sh" <<'SESSION'
#!/bin/bash
# tumbler.sh LIST: queues every file:// URI of LIST (URI, MIME type and
# what to expect, tab-separated; the malformed files first) for normal-size
# previews, and waits until the decodable ones, done last, have theirs:
# tumbler leaves no trace of a failure.
call() {
  gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
    --object-path /org/freedesktop/thumbnails/Thumbnailer1 --method "org.freedesktop.thumbnails.Thumbnailer1.$1" "${@:2}"
}
uris=$(cut -f1 "$1" | sed "s/.*/'&'/" | paste -sd,)
types=$(cut -f2 "$1" | sed "s/.*/'&'/" | paste -sd,)
call Queue "[$uris]" "[$types]" normal foreground 0 >/dev/null || exit 1
# A minute is far more than the corpus takes.
for _ in $(seq 600); do
  [ "$(find "$XDG_CACHE_HOME/thumbnails" -name '*.png' 2>/dev/null | wc -l)" -ge "$(grep -c decodable "$1")" ] && exit 0
  sleep 0.1
done
exit 1
SESSION
  chmod +x "$scratch/tumbler.sh"
  real_corpus=$(realpath "$corpus")
  awk -F'\t' -v c="$real_corpus" '$1 ~ /\.(jxr|wdp|hdp)$/ && ($5 == "decodable" || $5 == "reject") \
    {print "file://" c "/" $1 "\timage/vnd.ms-photo\t" $5}' "$corpus/MANIFEST.tsv" | sort -t$'\t' -k3,3r \
    >"$scratch/tumbler.list"
  mkdir -p "$scratch/tumbler-cache"
  env XDG_CACHE_HOME="$scratch/tumbler-cache" dbus-run-session -- "$scratch/tumbler.sh" "$scratch/tumbler.list" \
    >"$scratch/tumbler.log" 2>&1 || echo "tumbler did not answer for every file"
  made=0
  while IFS=$'\t' read -r uri _ expected; do
    preview=$scratch/tumbler-cache/thumbnails/normal/$(printf '%s' "$uri" | md5sum | cut -d' ' -f1).png
    if [ "$expected" = decodable ]; then
      file -b "$preview" 2>/dev/null | grep -q "^PNG image data" || fail "tumbler made no preview of $uri"
      made=$((made + 1))
    elif [ -e "$preview" ]; then
      fail "tumbler made a preview of the malformed $uri"
    fi
  done <"$scratch/tumbler.list"
  echo "tumbler made previews of $made decodable HD Photo files"
else
  echo "no tumbler, D-Bus session or corpus: tumbler is not checked"
fi

echo "== gdk-pixbuf loader"
# Where libgdk-pixbuf's trigger looks, so installing the package rebuilds
# the loaders cache; here the cache is made as that trigger makes it.
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
loader=$root$moduledir/libpixbufloader-jxr.so
[ -f "$loader" ] || fail "no loader in $moduledir"
"$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" "$loader" >"$scratch/loaders.cache" 2>/dev/null ||
  fail "gdk-pixbuf-query-loaders refused the loader"
grep -q '"image/vnd.ms-photo"' "$scratch/loaders.cache" || fail "the loaders cache has no HD Photo type"
exported=$(nm -D --defined-only "$loader" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exported" = "fill_info fill_vtable " ] || fail "the loader exports more than its entry points: $exported"
if command -v gdk-pixbuf-thumbnailer >/dev/null && [ -f "$corpus/MANIFEST.tsv" ]; then
  shown=0
  while IFS=$'\t' read -r file expected; do
    output=$work/viewer-$(basename "$file").png
    GDK_PIXBUF_MODULE_FILE=$scratch/loaders.cache gdk-pixbuf-thumbnailer -s 128 "$corpus/$file" "$output" 2>/dev/null
    code=$?
    if [ "$expected" = decodable ]; then
      [ $code -eq 0 ] && file -b "$output" | grep -q "^PNG image data" || fail "gdk-pixbuf shows no $file ($code)"
      shown=$((shown + 1))
    elif [ $code -eq 0 ] || [ -e "$output" ]; then
      fail "gdk-pixbuf showed the malformed $file"
    fi
  done < <(awk -F'\t' '$1 ~ /\.(jxr|wdp|hdp)$/ && ($5 == "decodable" || $5 == "reject") {print $1 "\t" $5}' \
    "$corpus/MANIFEST.tsv")
  echo "gdk-pixbuf-thumbnailer showed $shown decodable HD Photo files through the installed loader"
fi

echo "== Qt image plugins"
# Each Qt's reader, as a Qt program of that version reads, with only the
# installed plugins: they find the installed decode helper from where they lie
# (the reader is run from a copy away from the build's helper).
for qt in qt6 qt5; do
  reader=$work/${qt}_read_image
  cp "$build/bin/${qt}_read_image" "$reader" 2>/dev/null
  plugin=$(find "$root" -path "*/$qt/plugins/imageformats/*.so" | head -1)
  plugins=$(dirname "$(dirname "$plugin")")
  if [ ! -x "$reader" ]; then
    echo "no $qt reader built: its plugin is not checked"
    continue
  fi
  [ -n "$plugin" ] || { fail "no $qt image plugin in the package"; continue; }
  shown=0
  for file in jxr/seagull.wdp jxr/orientation6.jxr hdr/Jxr_HdrRuler.jxr; do
    [ -f "$corpus/$file" ] || continue
    QT_PLUGIN_PATH=$plugins QT_QPA_PLATFORM=offscreen "$reader" "$corpus/$file" "$work/$qt.rgba" ||
      fail "$qt reads no $file through the installed plugin"
    shown=$((shown + 1))
  done
  QT_PLUGIN_PATH=$plugins "$reader" "$corpus/bad/corrupted.wdp" "$work/$qt.rgba" 2>/dev/null
  [ $? -eq 1 ] || [ ! -f "$corpus/bad/corrupted.wdp" ] || fail "$qt did not refuse a damaged file cleanly"
  echo "$qt read $shown HD Photo files through the installed plugin"
done
[ -f "$share/kservices5/qimageioplugins/jxr.desktop" ] || fail "KDE is not told of the HD Photo image format"

echo "== programs and files"
for helper in vexmora-jxr-decode vexmora-jxl-decode; do
  [ ! -e "$root/usr/bin/$helper" ] || fail "the decode helper $helper is in bin/"
  [ -x "$root/usr/libexec/vexmora/$helper" ] || fail "the decode helper $helper is not in libexec/vexmora/"
done
"$root/usr/bin/vexmora-convert" --version | head -1 || fail "vexmora-convert --version"
[ -s "$share/vexmora/Vexmora.pdf" ] && [ -s "$share/doc/vexmora/Vexmora.pdf" ] ||
  fail "the manual is not in share/vexmora and share/doc/vexmora"
for size in 16 22 24 32 48 64 128 256; do
  file -b "$share/icons/hicolor/${size}x$size/apps/io.github.vexmora.Vexmora.png" | grep -q "$size x $size" ||
    fail "no $size px icon"
done
[ -s "$share/icons/hicolor/scalable/apps/io.github.vexmora.Vexmora.svg" ] || fail "no SVG icon"
# bash-completion finds a command's completion by the command's name.
bash -c "source '$share/bash-completion/completions/vexmora-convert' && complete -p vexmora-convert" >/dev/null ||
  fail "no bash completion for vexmora-convert"

if [ $failures -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every check passed"
rm -rf "$scratch"
