# Loads a completion script into an interactive zsh on a pseudo-terminal (zpty) and completes
# lines by typing them and a TAB. A compadd wrapper in that shell reports every match that the
# completion adds (those that fit the word on the line), with the text zsh lists beside it.
#   zsh -f complete.zsh SCRIPT LINE...
# SKIV_TEST_CACHE names a folder where compinit's dump is kept between runs (making it takes
# seconds); it is written under another name and renamed, so that runs side by side never read
# half a file. With SKIV_TEST_ZSH_AUTOLOAD=1 the script is installed as the file _skiv in a
# folder of $fpath and autoloaded (as compinit does with a "#compdef skiv" file), not sourced.
# For each LINE (the text before the cursor) it prints "== LINE", then "word<TAB>listing"
# for each candidate.
zmodload zsh/zpty || exit 3
script=$1
shift
dir=$(mktemp -d) || exit 3
trap 'rm -rf -- $dir' EXIT
dump=${SKIV_TEST_CACHE:-$dir}/zcompdump-$ZSH_VERSION
if [[ ! -s $dump ]]; then
    zsh -f -c 'autoload -Uz compinit && compinit -u -d "$1"' zsh "$dump.$$" || exit 3
    mv -f -- "$dump.$$" "$dump" || exit 3
fi
cat >$dir/.zshrc <<RC
PS1='' RPS1=''
setopt no_beep no_auto_list no_auto_menu no_list_ambiguous
LISTMAX=100000
COLUMNS=1000
autoload -Uz compinit && compinit -u -C -d ${(q)dump}
if [[ -n \$SKIV_TEST_ZSH_AUTOLOAD ]]; then
    mkdir -p ${(q)dir}/functions && cp ${(q)script} ${(q)dir}/functions/_skiv || exit 3
    fpath=(${(q)dir}/functions \$fpath)
    autoload -Uz _skiv && compdef _skiv skiv && print -r -- '<AUTOLOADED>'
else
    source ${(q)script} || { print -r -- '<FAILED>'; exit 3 }
fi
compadd() {
    # Calls that only ask which words match add nothing: leave them alone.
    if (( \${@[(I)-[OAD]*]} )); then
        builtin compadd "\$@"
        return
    fi
    local -a hits descriptions
    local -i at=\${@[(i)-d]}
    if (( at < \$# )); then
        local d=\${@[at+1]}
        if [[ \$d == \(* ]]; then eval "descriptions=\$d"; else descriptions=("\${(@P)d}"); fi
    fi
    builtin compadd -A hits -D descriptions "\$@"
    local -i i
    for (( i = 1; i <= \$#hits; i++ )); do
        print -r -- "<CAND>\${hits[i]}"\$'\t'"\${descriptions[i]}</CAND>"
    done
    builtin compadd "\$@"
}
complete-and-mark() {
    zle complete-word
    print -r -- '<END>'
}
zle -N complete-and-mark
bindkey '^I' complete-and-mark
print -r -- '<READY>'
RC
zpty -b shell "ZDOTDIR=${(q)dir} zsh -d -i" || exit 3
zpty -r shell out '*<READY>*' || { print -r -- "$out"; exit 4 }
[[ $out == *'<AUTOLOADED>'* ]] && print -r -- '<AUTOLOADED>'
for line in "$@"; do
    zpty -w -n shell "$line"$'\t'
    zpty -r shell out '*<END>*' || { print -r -- "$out"; exit 5 }
    print -r -- "== $line"
    for l in ${(f)out}; do
        [[ $l == *'<CAND>'*'</CAND>'* ]] || continue
        l=${l#*<CAND>}
        print -r -- "${l%%</CAND>*}"
    done
    zpty -w -n shell $'\C-u'
done
zpty -d shell
exit 0
