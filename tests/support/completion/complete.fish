# Loads a completion script into fish and completes lines with `complete -C`.
#   fish --no-config complete.fish SCRIPT LINE...
# For each LINE (the text before the cursor) it prints "== LINE", then "word<TAB>description"
# for each candidate.
source $argv[1]; or exit 3
for line in $argv[2..-1]
    echo "== $line"
    complete -C "$line"
end
