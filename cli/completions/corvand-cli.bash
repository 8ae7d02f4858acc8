# bash completion for corvand-cli
_corvand_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -f|--format)
      COMPREPLY=($(compgen -W "lines tsv jsonl csv xlsx changes" -- "$cur"))
      return ;;
    --site)
      COMPREPLY=($(compgen -W "$(corvand-cli --list-sites 2>/dev/null | cut -f1)" -- "$cur"))
      return ;;
    -o|--output|--resume|--history|--sites-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -w|--workers|--delay|--retries|--retry-pause|--max-wait|--give-up-after|--control-domain|--timeout-ms|--base-url|--proxy|--max-age|--budget|--notify)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-h -v -f -o -w -q --base-url --budget --changes --due --notify --control-domain --delay --format --give-up-after --help --history --list-sites --max-age --max-wait --no-history --no-jitter --normalize --output --proxy --quiet --refresh --resume --retries --retry-pause --show-settings --site --sites-file --timeout-ms --version --workers " -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _corvand_cli corvand-cli
