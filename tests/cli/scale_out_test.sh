#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# scale_out_test.sh BINDIR CORPUS SCRATCH README: runs the README's GNU
# parallel commands, as the README writes them, against two hosts made on
# this machine for the test. Each host is a network namespace of its own,
# reached from a third (the client's) over a veth pair with addresses of its
# own, so nothing is added to the machine's own network; each runs its own
# sshd with a config file, host key and authorised key from the scratch
# folder, in a mount namespace of its own whose /run and home folder are
# scratch folders too. Every output must equal a local run's, and a file that
# fails on a host must reach --list-failed. Exits 77 (skipped) when the
# machine cannot host the test; the scratch folder stays when it fails.
set -u
bindir=$1 corpus=$2 scratch=$3 readme=$4

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip sshd ssh ssh-keygen parallel rsync unshare; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] ||
    skip "no $tool (Debian packages iproute2, openssh-server, openssh-client, parallel, rsync, util-linux)"
done
[ -d "$corpus/tiff" ] || skip "the corpus folder is absent"
# sshd starts sessions in the user's home folder from the password database.
home=$(getent passwd root | cut -d: -f6)
[ -d "$home" ] || skip "root has no home folder"
case "$bindir/" in "$home"/*) skip "the build lies in the home folder, which each host replaces" ;; esac

tag=vxs$$
client=$tag-c
hosts=("$tag-1" "$tag-2")
addresses=(10.213.1.2 10.213.2.2)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cleanup() {
  for pid_file in "$scratch"/sshd-*.pid; do
    [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  done
  for ns in "$client" "${hosts[@]}"; do
    # Whatever still runs in a namespace of ours (a session's converter) ends with it.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

rm -rf "$scratch"
mkdir -p "$scratch/client-home" "$scratch/tmp"
# GNU parallel and ssh keep their files in the scratch folder too.
export HOME=$scratch/client-home TMPDIR=$scratch/tmp
ip netns add "$client" || skip "ip netns add failed (no network namespaces here)"
unshare --mount true || skip "unshare --mount failed (no mount namespaces here)"
ip -n "$client" link set lo up
for i in 0 1; do
  ns=${hosts[$i]}
  ip netns add "$ns" || { fail "ip netns add $ns"; exit 1; }
  ip -n "$client" link add "c$i" type veth peer name "h$i" netns "$ns" || skip "no veth pairs here"
  ip -n "$client" addr add "10.213.$((i + 1)).1/24" dev "c$i"
  ip -n "$client" link set "c$i" up
  ip -n "$ns" addr add "${addresses[$i]}/24" dev "h$i"
  ip -n "$ns" link set "h$i" up
  ip -n "$ns" link set lo up
done

# Keys made for the test; the client knows the hosts by a key file of its own.
ssh-keygen -q -t ed25519 -N '' -f "$scratch/client_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key" || exit 1
cp "$scratch/client_key.pub" "$scratch/authorized_keys"
: >"$scratch/known_hosts"
for i in 0 1; do
  echo "host$((i + 1)),${addresses[$i]} $(cut -d' ' -f1,2 "$scratch/host_key.pub")" >>"$scratch/known_hosts"
done
cat >"$scratch/ssh_config" <<END
Host host1
  HostName ${addresses[0]}
Host host2
  HostName ${addresses[1]}
Host *
  User root
  IdentityFile $scratch/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $scratch/known_hosts
  GlobalKnownHostsFile $scratch/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
END
export PARALLEL_SSH="ssh -F $scratch/ssh_config"

sshd=$(command -v sshd || echo /usr/sbin/sshd)
for i in 0 1; do
  mkdir -p "$scratch/home-$i" "$scratch/run-$i"
  cat >"$scratch/sshd-$i.conf" <<END
ListenAddress ${addresses[$i]}
Port 22
HostKey $scratch/host_key
AuthorizedKeysFile $scratch/authorized_keys
PidFile $scratch/sshd-$i.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
SetEnv PATH=$bindir:/usr/local/bin:/usr/bin:/bin
END
  # The privilege separation folder and the home folder are the scratch
  # folder's, seen only inside this host's mount namespace.
  ip netns exec "${hosts[$i]}" unshare --mount --propagation private sh -c \
    "mount --bind '$scratch/run-$i' /run && mkdir -p /run/sshd && mount --bind '$scratch/home-$i' '$home' &&
     exec '$sshd' -D -e -f '$scratch/sshd-$i.conf'" 2>"$scratch/sshd-$i.log" &
done
in_client() { ip netns exec "$client" "$@"; }
for i in 0 1; do
  for _ in $(seq 100); do
    in_client ssh -F "$scratch/ssh_config" "host$((i + 1))" true 2>/dev/null && break
    sleep 0.2
  done
  in_client ssh -F "$scratch/ssh_config" "host$((i + 1))" true || {
    cat "$scratch/sshd-$i.log"
    fail "no ssh to host$((i + 1)) at ${addresses[$i]}"
    exit 1
  }
  echo "host$((i + 1)): sshd at ${addresses[$i]} in network namespace ${hosts[$i]}"
done

# A folder of TIFFs, one of which is no image, and a local run's answers.
make_archive() {
  mkdir -p "$1/sub"
  local n=0
  for f in rgb-3c-8b.tiff rgb-3c-16b.tiff strike.tif lzw-single-strip.tiff ycbcr-cat.tif cmyk-4c-8b.tiff; do
    cp "$corpus/tiff/$f" "$1/photo-$n.tif"
    cp "$corpus/tiff/$f" "$1/sub/scan-$n.tif"
    n=$((n + 1))
  done
  printf 'not a tiff' >"$1/broken.tif"
}
expected=$scratch/local/archive
make_archive "$expected"
"$bindir/vexmora-convert" --quiet -0 --list-failed "$scratch/local/failed.lst" -- "$expected"/*.tif "$expected"/sub/*.tif
expected_failed=$(tr '\0' '\n' <"$scratch/local/failed.lst" | sed "s|^$expected/||" | sort)
[ "$expected_failed" = "broken.tif" ] || fail "the local run failed on: $expected_failed"

same_outputs() {
  local label=$1 folder=$2
  local want got
  want=$(cd "$expected" && find . -name '*.hdp' | sort)
  got=$(cd "$folder" && find . -name '*.hdp' | sort)
  [ -n "$want" ] && [ "$want" = "$got" ] || fail "$label: outputs $got, not $want"
  for f in $want; do cmp -s "$expected/$f" "$folder/$f" || fail "$label: $f differs from the local run's"; done
}

# The README's command whose first line starts with words, as the README
# writes it, with -S host1,host2,host3 made host1,host2; empty when there is none.
readme_command() {
  local command
  command=$(awk -v start="    $1" 'index($0, start) == 1 { on = 1 }
    on { sub(/^ +/, ""); print; if ($0 !~ /[|\\]$/) exit }' "$readme")
  [[ $command == *"-S host1,host2,host3 "* ]] && echo "${command//host1,host2,host3/host1,host2}"
}
readme_command_or_fail() {
  command=$(readme_command "$1")
  [ -n "$command" ] || { fail "the README has no command '$1 ... -S host1,host2,host3 ...'"; exit 1; }
  echo "$command"
}

accepted() { grep -c "Accepted publickey" "$scratch/sshd-$1.log"; }
before=("$(accepted 0)" "$(accepted 1)")

echo "== shared folder"
archive=$scratch/shared/archive
make_archive "$archive"
readme_command_or_fail "find /archive"
in_client bash -c "${command//\/archive/$archive}"
same_outputs "shared folder" "$archive"
got_failed=$(cat "$archive"/failed-*.lst 2>/dev/null | tr '\0' '\n' | sed "s|^$archive/||" | sort)
[ "$got_failed" = "$expected_failed" ] || fail "--list-failed holds '$got_failed', not '$expected_failed'"
for list in "$archive"/failed-*.lst; do
  [ -s "$list" ] && echo "$(basename "$list") (one host's set) lists $(tr '\0' ' ' <"$list")"
done
for i in 0 1; do
  [ "$(accepted $i)" -gt "${before[$i]}" ] || fail "host$((i + 1)) converted nothing"
done

echo "== --transferfile and --return"
mkdir -p "$scratch/transfer"
make_archive "$scratch/transfer/archive"
rm "$scratch/transfer/archive/broken.tif"
before=("$(accepted 0)" "$(accepted 1)")
readme_command_or_fail "find archive"
in_client bash -c "cd '$scratch/transfer' && $command" || fail "parallel with --transferfile exited $?"
same_outputs "--transferfile" "$scratch/transfer/archive"
for i in 0 1; do
  [ "$(accepted $i)" -gt "${before[$i]}" ] || fail "host$((i + 1)) converted nothing"
  left=$(find "$scratch/home-$i" -type f | head -3)
  [ -z "$left" ] || fail "--cleanup left $left on host$((i + 1))"
done

[ "$failures" -eq 0 ] || { echo "$failures FAILED"; exit 1; }
cleanup
rm -rf "$scratch"
echo "PASSED"
