# SPDX-License-Identifier: Apache-2.0
# Bash completion for the flent command: subcommands, each one's options,
# and file names for its arguments. A test checks the options of every
# subcommand here against `flent SUB --help`.
_flent() {
    local cur prev sub i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    sub=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) sub=${COMP_WORDS[i]}; break ;;
        esac
    done
    local subcommands="info dump check json get diff build convert"
    local opts
    case $sub in
        info) opts="-h --help --json --as-library --strict" ;;
        dump) opts="-h --help --depth --elements --path --as-library" ;;
        check) opts="-h --help --json --as-library --strict -r --recursive --files-from -j --jobs --errors-only" ;;
        json) opts="-h --help -o --output --path --as-library" ;;
        get) opts="-h --help --json --as-library" ;;
        diff) opts="-h --help --json --brief --rtol --atol --ignore-variant --ignore-key --as-library" ;;
        build) opts="-h --help -o --output --variant --key" ;;
        convert) opts="-h --help -o --output --variant --key" ;;
        "")
            COMPREPLY=($(compgen -W "$subcommands -h --help --version" -- "$cur"))
            return
            ;;
        *) return ;;
    esac
    case $prev in
        --variant)
            COMPREPLY=($(compgen -W "0 1 2" -- "$cur"))
            return
            ;;
        --depth | --elements | --rtol | --atol | --key | --path | -j | --jobs)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -o bashdefault -F _flent flent
