# Run as the rc file of an interactive elvish (its editor, and so edit:, exists only there):
# loads the completion script named by SKIV_TEST_SCRIPT and completes each line of
# SKIV_TEST_LINES by calling the arg-completer registered for "skiv", keeping what elvish's
# prefix matcher keeps. For each line it prints "== LINE", then "word<TAB>display" for each
# candidate, then "<DONE>" at the end.
use str
try {
    eval (slurp < (get-env SKIV_TEST_SCRIPT))
    for line [(str:split "\n" (get-env SKIV_TEST_LINES))] {
        echo '== '$line
        var words = [(str:split ' ' $line)]
        var seed = $words[-1]
        for c [($edit:completion:arg-completer[skiv] $@words)] {
            var stem = $c
            var display = ''
            if (eq (kind-of $c) map) {
                set stem = $c[stem]
                set display = (to-string $c[display])
            }
            if (edit:match-prefix $seed [$stem]) {
                echo $stem"\t"$display
            }
        }
    }
    echo '<DONE>'
} catch e {
    echo '<FAILED>' (to-string $e[reason])
    echo '<DONE>'
    exit 3
}
exit 0
