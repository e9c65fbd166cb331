# Loads a completion script into bash and completes lines as bash's programmable completion
# would: the words split as readline splits them (the "=" and ":" of COMP_WORDBREAKS stand
# alone), then the function registered for "skiv" called with COMP_WORDS and COMP_CWORD set.
# SKIV_TEST_WORDBREAKS, when set, replaces COMP_WORDBREAKS (users take ":" or "=" out of it).
#   bash complete.bash SCRIPT LINE...
# For each LINE (the text before the cursor) it prints "== LINE", then one candidate a line.
source "$1" || exit 3
shift
registration=$(complete -p skiv) || exit 4
fn=${registration#*-F }
fn=${fn%% *}
[[ -v SKIV_TEST_WORDBREAKS ]] && COMP_WORDBREAKS=$SKIV_TEST_WORDBREAKS
breaks=
[[ $COMP_WORDBREAKS == *=* ]] && breaks+='='
[[ $COMP_WORDBREAKS == *:* ]] && breaks+=':'

split_line() {
  local line=$1 w
  local -a parts
  COMP_WORDS=()
  read -ra parts <<<"$line"
  for w in "${parts[@]}"; do
    while [[ -n $breaks && $w =~ ^([^$breaks]*)([$breaks]+)(.*)$ ]]; do
      [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      w=${BASH_REMATCH[3]}
    done
    [[ -n $w ]] && COMP_WORDS+=("$w")
  done
  [[ $line == *' ' || ${#COMP_WORDS[@]} -eq 0 ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

for line; do
  echo "== $line"
  split_line "$line"
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$fn" skiv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" || exit 5
  [[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\n' "${COMPREPLY[@]}"
done
exit 0
