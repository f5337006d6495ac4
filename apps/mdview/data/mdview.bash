# bash completion for mdview
_mdview()
{
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --png)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --depth)
            COMPREPLY=($(compgen -W '8 32' -- "$cur"))
            return ;;
        --width|--height|--top|--font-size|--wait|--column)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--dump --png --width --height --top --full --depth
            --bitmap --font-size --wait --column --bare -h --help -V --version' -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.@(md|markdown|MD|txt)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _mdview mdview
