#!/usr/bin/env bash
# Prints how many test jobs this machine gives room for: the processors nproc
# counts, or fewer where the control group this process runs in has a CPU
# quota (a container's --cpus, a CI runner's limit), since nproc counts every
# core of the machine whatever the quota allows. The quota is rounded up and
# at least 1; the tightest limit on the way up from the process's own group
# holds (cgroup v2 cpu.max; v1 cpu.cfs_quota_us over cpu.cfs_period_us). Says
# on stderr which count it chose and why.
# Usage: scripts/test-jobs.sh
# TESSARYN_CGROUP_PROC (default /proc/self/cgroup) and TESSARYN_CGROUP_FS
# (default /sys/fs/cgroup) name the files read, for its own test.
set -euo pipefail
proc=${TESSARYN_CGROUP_PROC:-/proc/self/cgroup}
fs=${TESSARYN_CGROUP_FS:-/sys/fs/cgroup}
cores=$(nproc)

# Processors a quota of $1 µs per period of $2 µs gives: rounded up, at least 1.
# Prints nothing for no quota (v2 "max", v1 -1) or a value that is no number.
quotaCpus() {
  [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ && $2 -gt 0 ]] || return 0
  local cpus=$(( ($1 + $2 - 1) / $2 ))
  echo $(( cpus < 1 ? 1 : cpus ))
}

# The tightest quota on folder $1 and its parents up to $2, by reader $3.
tightest() {
  local dir=$1 top=$2 reader=$3 best='' where='' cpus
  while :; do
    cpus=$("$reader" "$dir")
    if [ -n "$cpus" ] && { [ -z "$best" ] || [ "$cpus" -lt "$best" ]; }; then best=$cpus; where=$dir; fi
    [ "$dir" = "$top" ] && break
    dir=$(dirname "$dir")
    case $dir in "$top"/* | "$top") ;; *) break ;; esac
  done
  [ -n "$best" ] && echo "$best $where"
  return 0
}

readV2() {
  local quota period
  [ -r "$1/cpu.max" ] || return 0
  read -r quota period <"$1/cpu.max" || return 0
  quotaCpus "$quota" "${period:-}"
}

readV1() {
  [ -r "$1/cpu.cfs_quota_us" ] && [ -r "$1/cpu.cfs_period_us" ] || return 0
  quotaCpus "$(cat "$1/cpu.cfs_quota_us")" "$(cat "$1/cpu.cfs_period_us")"
}

found=''
if [ -r "$proc" ]; then
  if [ -f "$fs/cgroup.controllers" ]; then
    # v2: one hierarchy, the line "0::/path".
    path=$(sed -n 's/^0:://p' "$proc" | head -n 1)
    [ -n "$path" ] && found=$(tightest "$fs${path%/}" "$fs" readV2)
  else
    # v1: the line of the hierarchy that holds the cpu controller
    # ("4:cpu,cpuacct:/path"), mounted under the controllers' names.
    while IFS=: read -r _ controllers path; do
      [[ ,$controllers, == *,cpu,* ]] || continue
      for mount in "$fs/$controllers" "$fs/cpu"; do
        if [ -d "$mount" ]; then
          found=$(tightest "$mount${path%/}" "$mount" readV1)
          break
        fi
      done
      break
    done <"$proc"
  fi
fi

if [ -n "$found" ]; then
  read -r quotaJobs where <<<"$found"
  if [ "$quotaJobs" -lt "$cores" ]; then
    echo "test jobs: $quotaJobs (the CPU quota of control group $where; nproc counts $cores)" >&2
    echo "$quotaJobs"
    exit 0
  fi
  echo "test jobs: $cores (nproc; the CPU quota of $where allows $quotaJobs)" >&2
else
  echo "test jobs: $cores (nproc; no CPU quota on this process's control group)" >&2
fi
echo "$cores"
