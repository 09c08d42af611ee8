# bash completion for haru: the commands, each command's options and files. The commands and
# options come from the tool's own help, so that they are always those of the installed tool.
_haru() {
    local cur=${COMP_WORDS[COMP_CWORD]} command="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --module) ((i++)) ;;
        -*) ;;
        *) command=$word; break ;;
        esac
    done
    if [[ -z $command && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$(haru --help 2>/dev/null |
            sed -n '/^Subcommands:/,/^$/s/^  \([a-z]*\) .*/\1/p')" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(haru $command --help 2>/dev/null |
            sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n')" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _haru haru
