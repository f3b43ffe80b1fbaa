# bash completion of clipvane-cli: its verbs, each verb's options and their values, and
# program and folder names below the roots that the configuration of the working folder
# names.
#
# The verbs, options and the kind of each argument are read from the program's own
# --help texts, so a verb or option added to clipvane-cli is completed without a change
# here: `clipvane-cli --help` lists the verbs below "verbs:", and each verb's usage line
# (with its indented continuation lines) shows its options and arguments (PROGRAM and
# FOLDER are names below the programs root, SUBFOLDER below the data folder, PANEL a panel
# number, FILE a file, a|b a choice). A value follows its option as the next word or after
# "=", as clipvane-cli reads it.

# _clipvane_cli_root ELEMENT: the folder that the configuration's ELEMENT (PROG or DATA)
# names, XML escapes undone; empty when there is none.
_clipvane_cli_root()
{
    local config=BIN/CFG/ClipvaneCfg.xml value
    [[ -r $config ]] || return 0
    value=$(sed -n "s|.*<$1>\(.*\)</$1>.*|\1|p" "$config" 2>/dev/null | head -n 1)
    value=${value%$'\r'}
    value=${value//&lt;/<}
    value=${value//&gt;/>}
    value=${value//&quot;/\"}
    value=${value//&apos;/\'}
    # Quoted: bash 5.2 reads a bare "&" in the replacement as the matched text.
    value=${value//'&amp;'/'&'}
    printf '%s' "$value"
}

# _clipvane_cli_subfolders PREFIX: into the array `dirs`, the folders whose paths begin
# with PREFIX (hidden ones only when the last level of PREFIX begins with "."). A name
# with a line break is left out: no line of a completion may carry it, and no program or
# folder name holds one.
_clipvane_cli_subfolders()
{
    local prefix=$1 dir restore
    dirs=()
    restore=$(shopt -p nullglob dotglob)
    shopt -s nullglob
    shopt -u dotglob
    for dir in "$prefix"*; do
        [[ -d $dir && $dir != *$'\n'* && $dir != *$'\r'* ]] && dirs+=("$dir")
    done
    eval "$restore"
}

# _clipvane_cli_folders ROOT WORD: folder names below ROOT that begin with WORD, written
# with "/" between levels. A folder that has folders below it ends with "/", so that the
# next Tab goes on into it.
_clipvane_cli_folders()
{
    local root=$1 word=$2 dir path name
    [[ -n $root && -d $root ]] || return 0
    # A name typed with backslash escapes ("Moje\ reklamy") is matched without them.
    word=$(printf '%s' "$word" | sed 's/\\\(.\)/\1/g')
    [[ $word != *$'\n'* && $word != *$'\r'* ]] || return 0
    local -a dirs found
    _clipvane_cli_subfolders "$root/$word"
    found=("${dirs[@]}")
    for dir in "${found[@]}"; do
        name=${dir#"$root"/}
        path=$name
        _clipvane_cli_subfolders "$dir/"
        if [[ ${#dirs[@]} -gt 0 ]]; then
            path+=/
        fi
        COMPREPLY+=("$(printf '%q' "$path")")
    done
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null || true
    fi
}

# _clipvane_cli_value KIND WORD: completion of an argument or option value of KIND (a
# metavariable of the usage line).
_clipvane_cli_value()
{
    local kind=${1%...} word=$2
    case $kind in
    PROGRAM | FOLDER)
        _clipvane_cli_folders "$(_clipvane_cli_root PROG)" "$word"
        ;;
    SUBFOLDER)
        _clipvane_cli_folders "$(_clipvane_cli_root DATA)" "$word"
        ;;
    PANEL)
        mapfile -t COMPREPLY < <(compgen -W "1 2 3 4" -- "$word")
        ;;
    FILE*)
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
        ;;
    *'|'*)
        mapfile -t COMPREPLY < <(IFS='|' && compgen -W "$kind" -- "$word")
        ;;
    esac
}

_clipvane_cli()
{
    local cli=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    if [[ $COMP_CWORD -eq 1 ]]; then
        local verbs
        verbs=$("$cli" --help 2>/dev/null |
            sed -n '/^verbs:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
        mapfile -t COMPREPLY < <(compgen -W "$verbs --help --version" -- "$cur")
        return 0
    fi

    # The verb's usage line, with the indented lines that continue it: its options, each
    # with the metavariable of its value, and the metavariables of its arguments in order.
    local verb=${COMP_WORDS[1]} usage token next
    usage=$("$cli" "$verb" --help 2>/dev/null | awk '
        /^usage: / && !seen { line = $0; seen = 1; open = 1; next }
        open && /^[ \t]+[^ \t]/ { line = line " " $0; next }
        { open = 0 }
        END { print line }')
    local -a tokens arguments=()
    local -A takes=()
    read -ra tokens <<<"$usage"
    # "usage: clipvane-cli VERB" comes first.
    [[ ${#tokens[@]} -ge 3 ]] || return 0
    tokens=("${tokens[@]:3}")
    local i
    for ((i = 0; i < ${#tokens[@]}; i++)); do
        token=${tokens[i]}
        if [[ $token == *--* ]]; then
            token=${token#[}
            if [[ $token == *]* ]]; then
                takes[${token%%]*}]=
            else
                next=${tokens[i + 1]:-}
                next=${next#[}
                next=${next%%]*}
                takes[$token]=$next
                i=$((i + 1))
            fi
        elif [[ $token =~ ^\[?[A-Z] ]]; then
            # "[FOLDER]" is FOLDER, "FILE..." stays FILE... (it repeats).
            token=${token#[}
            arguments+=("${token/]/}")
        fi
    done

    # Where the word being completed stands: the value of an option, an option, or the
    # n-th argument (all arguments after "--").
    local ended=false count=0 word
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ! $ended && [[ $word == -- ]]; then
            ended=true
        elif ! $ended && [[ $word == -* ]]; then
            # A value follows its option as the next word, or after "=" ("--seed=5"),
            # which bash splits into "--seed", "=" and "5".
            if [[ -n ${takes[$word]:-} && ${COMP_WORDS[i + 1]:-} == = ]]; then
                i=$((i + 2))
            elif [[ -n ${takes[$word]:-} ]]; then
                i=$((i + 1))
            fi
        else
            count=$((count + 1))
        fi
    done
    if [[ $COMP_CWORD -ge 3 ]] && ! $ended; then
        local previous=${COMP_WORDS[COMP_CWORD - 1]} option=
        if [[ $previous == -* && -n ${takes[$previous]:-} ]]; then
            # "--name" then "=" being completed: the value is still empty.
            [[ $cur == = ]] && cur=
            _clipvane_cli_value "${takes[$previous]}" "$cur"
            return 0
        fi
        [[ $previous == = && $COMP_CWORD -ge 4 ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
        if [[ $option == -* && -n ${takes[$option]:-} ]]; then
            _clipvane_cli_value "${takes[$option]}" "$cur"
            return 0
        fi
    fi
    # "--name=value" as one word (when "=" does not split words): its value, after it.
    if ! $ended && [[ $cur == --*=* && -n ${takes[${cur%%=*}]:-} ]]; then
        _clipvane_cli_value "${takes[${cur%%=*}]}" "${cur#*=}"
        COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
        return 0
    fi
    if ! $ended && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${!takes[*]} --help" -- "$cur")
        return 0
    fi
    if [[ ${#arguments[@]} -gt 0 ]]; then
        local last=$((${#arguments[@]} - 1)) kind
        if [[ $count -le $last ]]; then
            kind=${arguments[count]}
        elif [[ ${arguments[last]} == *... ]]; then
            kind=${arguments[last]}
        fi
        if [[ -n ${kind:-} ]]; then
            _clipvane_cli_value "$kind" "$cur"
        fi
    fi
    return 0
}

complete -F _clipvane_cli clipvane-cli
