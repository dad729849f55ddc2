# bash completion for naxconv                              -*- shell-script -*-

_naxconv()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --bits)
            COMPREPLY=($(compgen -W '8 16' -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
            return
            ;;
        -o | --output)
            _filedir '[tT][rR][kK]|[wW][aA][vV]|[fF][lL][aA][cC]'
            return
            ;;
        --output-dir)
            _filedir -d
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        # The options of the naxconv being completed, read from its help.
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi

    # Tracks and WAVE files in any letter case, and folders.
    _filedir '[tT][rR][kK]|[wW][aA][vV]'
} &&
    complete -F _naxconv naxconv

# ex: filetype=sh
