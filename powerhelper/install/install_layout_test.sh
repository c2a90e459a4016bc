#!/usr/bin/env bash
# Stages the "power-helper" install component into a scratch DESTDIR and
# checks what the system would get: the files where systemd, the bus and
# polkit look for them, and the paths inside them in agreement.
#   install_layout_test.sh <build folder> <helper path> <unit> <activation file> <bus policy> <polkit action>
# Exits 77 (skipped) when the helper is not built in <build folder>.
set -uo pipefail
build=$1 helper=$2 unit=$3 activation=$4 policy=$5 action=$6
name=com.brightwerks.Quandrel.power

if [ ! -x "$build/powerhelper/quandrel-power-helper" ]; then
  echo "skipped: quandrel-power-helper is not built in $build"
  exit 77
fi

stage=$(mktemp -d /tmp/quandrel-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

DESTDIR=$stage cmake --install "$build" --component power-helper >/dev/null || { echo "FAIL: install"; exit 1; }

# Exactly the five files, nothing else.
expected=$(printf '%s\n' "$helper" "$unit" "$activation" "$policy" "$action" | sort)
found=$(cd "$stage" && find . -type f | sed 's|^\.||' | sort)
[ "$found" = "$expected" ] || fail "installed files differ:"$'\n'"$found"$'\n'"expected:"$'\n'"$expected"

[ -x "$stage$helper" ] || fail "the helper is not executable"
mode=$(stat -c %a "$stage$helper")
[ "$mode" = 755 ] || fail "the helper's mode is $mode, not 755"
if [ "$(id -u)" -eq 0 ]; then
  for file in "$helper" "$unit" "$activation" "$policy" "$action"; do
    [ "$(stat -c %u "$stage$file")" = 0 ] || fail "$file is not owned by root"
  done
fi
for file in "$unit" "$activation" "$policy" "$action"; do
  case $(stat -c %a "$stage$file") in
    644) ;;
    *) fail "$file may be written by others than its owner" ;;
  esac
done

value() { sed -n "s/^$2=//p" "$1"; }
[ "$(value "$stage$unit" ExecStart)" = "$helper" ] || fail "the unit starts $(value "$stage$unit" ExecStart)"
[ "$(value "$stage$unit" BusName)" = "$name" ] || fail "the unit's bus name"
[ "$(value "$stage$unit" Type)" = dbus ] || fail "the unit is not of type dbus"
[ "$(value "$stage$activation" Exec)" = "$helper" ] || fail "the activation file starts $(value "$stage$activation" Exec)"
[ "$(value "$stage$activation" Name)" = "$name" ] || fail "the activation file's name"
[ "$(value "$stage$activation" User)" = root ] || fail "the activation file's user"
[ "$(value "$stage$activation" SystemdService)" = "$(basename "$unit")" ] || fail "the activation file's unit"

# The XML files parse, only root may own the name, and the action is declared.
python3 - "$stage$policy" "$stage$action" "$name" <<'PY' || status=1
import sys
import xml.etree.ElementTree as tree
policy, action, name = sys.argv[1:]
owners = [p.get("user") for p in tree.parse(policy).getroot().iter("policy")
          if any(a.get("own") == name for a in p.iter("allow"))]
if owners != ["root"]:
    sys.exit(f"FAIL: the bus name may be owned by {owners}")
ids = [a.get("id") for a in tree.parse(action).getroot().iter("action")]
if ids != [name + ".keep-awake"]:
    sys.exit(f"FAIL: polkit actions {ids}")
PY

[ $status -eq 0 ] && echo "install layout: ok"
exit $status
