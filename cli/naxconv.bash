# bash completion for naxconv
_naxconv()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --bits)
            COMPREPLY=($(compgen -W '8 16' -- "$cur"))
            return ;;
        -j|--jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur"))
            return ;;
        --output-dir)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -o|--output)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--info --check --json -j --jobs -o --output --output-dir --bits --mono
            --adaptive -f --force -n --no-clobber -q --quiet -r --recursive --encode -h --help --version' -- "$cur"))
        return
    fi
    # Directories, tracks and WAVE files, in any letter case.
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@([tT][rR][kK]|[wW][aA][vV])' -- "$cur"))
}
complete -F _naxconv naxconv
