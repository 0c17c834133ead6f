#!/usr/bin/env bash
# Independent check of packet protection: decrypts what the protect tool wrote
# with openssl and compares it with the tool's bit-by-bit CRC and plaintext.
# Usage: check_protection.sh <protect tool>
set -euo pipefail
tool=$1
command -v openssl >/dev/null || { echo "openssl is missing (scripts/test.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=${PROTECT_SEED:-$(( (RANDOM << 15) | RANDOM ))}
"$tool" "$work" "$seed" 40 > "$work/manifest"
count=0
while read -r name key; do
  {
    cat "$work/$name.head"
    if [ -s "$work/$name.enc" ]; then
      openssl enc -d -aes-128-ecb -nopad -K "$key" -in "$work/$name.enc"
    fi
    cat "$work/$name.tail"
  } > "$work/$name.plain"
  if ! cmp -s "$work/$name.plain" "$work/$name.expect"; then
    echo "packet $name (key $key, seed $seed): decrypted bytes differ from CRC + plaintext"
    exit 1
  fi
  count=$((count + 1))
done < "$work/manifest"
[ "$count" -eq 45 ] || { echo "expected 45 packets, checked $count"; exit 1; }
echo "checked $count packets (seed $seed)"
