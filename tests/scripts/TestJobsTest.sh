#!/usr/bin/env bash
# scripts/test-jobs.sh over made-up control group trees: the count is nproc
# unless a quota on the process's group or one above it is smaller, a quota
# is rounded up to whole processors, and "no quota" in either version of the
# file system leaves nproc.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# The machine's own count may be as low as 1 (taskset, a small runner): the
# script sees eight processors, so that every quota below tells from nproc.
cores=8
mkdir "$work/bin"
printf '#!/bin/sh\necho %d\n' "$cores" >"$work/bin/nproc"
chmod +x "$work/bin/nproc"
export PATH="$work/bin:$PATH"

# expect NAME WANTED: runs the script on $work/NAME (proc file and tree).
expect() {
  local got
  got=$(TESSARYN_CGROUP_PROC="$work/$1/proc" TESSARYN_CGROUP_FS="$work/$1/fs" "$script" 2>"$work/$1/said")
  if [ "$got" != "$2" ]; then
    echo "FAIL $1: got '$got', wanted '$2' ($(cat "$work/$1/said"))"
    failures=$((failures + 1))
  fi
}

# v2 NAME PATH CPU_MAX...: a v2 tree whose groups along PATH hold the given
# cpu.max lines, outermost first ("-" for a group without the file).
v2() {
  local name=$1 path=$2 dir
  shift 2
  mkdir -p "$work/$name/fs"
  touch "$work/$name/fs/cgroup.controllers"
  echo "0::$path" >"$work/$name/proc"
  dir="$work/$name/fs"
  for part in ${path//\// }; do
    dir="$dir/$part"
    mkdir -p "$dir"
    [ "$1" = - ] || echo "$1" >"$dir/cpu.max"
    shift
  done
}

# v1 NAME CONTROLLERS PATH QUOTA PERIOD: a v1 tree with one group.
v1() {
  mkdir -p "$work/$1/fs/$2$3"
  printf '5:memory:/other\n4:%s:%s\n' "$2" "$3" >"$work/$1/proc"
  echo "$4" >"$work/$1/fs/$2$3/cpu.cfs_quota_us"
  echo "$5" >"$work/$1/fs/$2$3/cpu.cfs_period_us"
}

v2 v2-one /box "100000 100000";                       expect v2-one 1
v2 v2-half /box "50000 100000";                       expect v2-half 1
v2 v2-oneandhalf /box "150000 100000";                expect v2-oneandhalf 2
v2 v2-none /box "max 100000";                         expect v2-none "$cores"
v2 v2-parent /outer/inner "200000 100000" "max 100000"; expect v2-parent 2
v2 v2-tighter-child /outer/inner "200000 100000" "100000 100000"; expect v2-tighter-child 1
v2 v2-nofile /outer/inner - -;                        expect v2-nofile "$cores"
v2 v2-above-nproc /box "$((100000 * (cores + 4))) 100000"; expect v2-above-nproc "$cores"
v1 v1-one cpu,cpuacct /box 100000 100000;             expect v1-one 1
v1 v1-two cpu /box 200000 100000;                     expect v1-two 2
v1 v1-none cpu /box -1 100000;                        expect v1-none "$cores"
mkdir -p "$work/missing"; expect missing "$cores"

[ "$failures" -eq 0 ] && echo ok
[ "$failures" -eq 0 ]
