#!/bin/sh
# Writes the help of each corvanta-cli command as a help2man include section, preformatted, so that
# the man page says what the program says: cli-commands-h2m.sh CORVANTA_CLI OUTPUT
set -eu
cli=$1
out=$2
{
  echo '[COMMANDS]'
  for command in import presets watch card-status eject manifest; do
    echo '.SS'" $command"
    echo '.nf'
    # The presets help names the data folder of whoever runs it: left out of the page.
    "$cli" "$command" --help | grep -v '^Presets file here:' |
      sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo '.fi'
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
