# Runs a command on a pseudo-terminal until it prints MARKER, then prints all it wrote.
#   zsh -f in_pty.zsh MARKER COMMAND [ARG...]
# Exits 1 when the command ends (or has written a few megabytes) before printing MARKER.
zmodload zsh/zpty || exit 3
marker=$1
shift
zpty job ${(j: :)${(q)@}} || exit 3
output=
found=1
while zpty -r job chunk; do
    output+=$chunk
    if [[ $output == *${marker}* ]]; then
        found=0
        break
    fi
    (( $#output < 4000000 )) || break
done
print -rn -- "$output"
zpty -d job
exit $found
