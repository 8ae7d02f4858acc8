# fish completion for corvand-cli
complete -c corvand-cli -s h -d "the common options"
complete -c corvand-cli -l base-url -x
complete -c corvand-cli -l changes
complete -c corvand-cli -l control-domain -x
complete -c corvand-cli -l delay -x
complete -c corvand-cli -l format -s f -x -a 'lines tsv jsonl csv xlsx changes'
complete -c corvand-cli -l give-up-after -x
complete -c corvand-cli -l help
complete -c corvand-cli -l history -r -F
complete -c corvand-cli -l list-sites
complete -c corvand-cli -l max-age -x
complete -c corvand-cli -l due
complete -c corvand-cli -l budget -x
complete -c corvand-cli -l notify -x
complete -c corvand-cli -l max-wait -x
complete -c corvand-cli -l no-history
complete -c corvand-cli -l no-jitter
complete -c corvand-cli -l normalize
complete -c corvand-cli -l output -s o -r -F
complete -c corvand-cli -l proxy -x
complete -c corvand-cli -l quiet -s q
complete -c corvand-cli -l refresh
complete -c corvand-cli -l resume -r -F
complete -c corvand-cli -l retries -x
complete -c corvand-cli -l retry-pause -x
complete -c corvand-cli -l show-settings
complete -c corvand-cli -l site -x -a '(corvand-cli --list-sites 2>/dev/null | cut -f1)'
complete -c corvand-cli -l sites-file -r -F
complete -c corvand-cli -l timeout-ms -x
complete -c corvand-cli -l version -s v
complete -c corvand-cli -l workers -s w -x
